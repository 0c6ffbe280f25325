#pragma once

#include <string_view>

namespace quorvelin {
class EventSink;
}

namespace quorvelin::clipboard {

inline constexpr std::string_view kImageTooLarge =
    "Imagem excede o limite de 32 MB ou 16.000 pixels por lado.";
inline constexpr std::string_view kOcrQueueFull =
    "Fila de OCR cheia. Copie a imagem novamente em alguns segundos.";
inline constexpr std::string_view kItemNotSaved = "Falha ao salvar item no banco local.";
inline constexpr std::string_view kCaptureUnavailable =
    "Não foi possível iniciar a captura do sistema.";

// Events of capture to every window; a failure to send is the sink's to drop.
void send_history_changed(EventSink& events);
void send_capture_error(EventSink& events, std::string_view sentence);
void send_pause_changed(EventSink& events, bool paused);

}  // namespace quorvelin::clipboard
