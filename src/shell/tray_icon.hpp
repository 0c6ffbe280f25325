#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/rgba_image.hpp"
#include "shell/app.hpp"
#include "support/result.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace quorvelin::shell {

// The tray icon through ayatana-appindicator (StatusNotifierItem). The indicator takes its
// icon from a file, so the image is written as a PNG into the program's private runtime
// folder, where every start replaces the one file. Main thread only.
class TrayIcon {
 public:
  TrayIcon() = default;
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // on_item is called on the main thread with the id of the chosen item.
  Result<void> create(const std::string& identifier, const platform::RgbaImage& icon,
                      const std::string& tooltip, const std::vector<MenuItem>& items,
                      std::function<void(const std::string& id)> on_item);
  bool created() const { return indicator_ != nullptr; }
  // Activates the item as a click does; false for an unknown id.
  bool activate(const std::string& id);
  const std::filesystem::path& icon_folder() const { return folder_; }

 private:
  void destroy();

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::vector<std::pair<std::string, GtkWidget*>> items_;
  std::function<void(const std::string& id)> on_item_;
  std::filesystem::path folder_;
  std::filesystem::path run_folder_;  // a folder of this run's own, taken away with the tray
};

// A GdkPixbuf of the image (caller owns the reference); nullptr unless the pixel count is
// width x height x 4 and neither side is zero.
GdkPixbuf* pixbuf_from_rgba(const platform::RgbaImage& image);

}  // namespace quorvelin::shell
