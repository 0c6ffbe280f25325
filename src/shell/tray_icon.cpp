/*
 * Shows a tray icon with a menu and routes its clicks to one callback. create writes the image as
 * a PNG into a runtime folder, builds the GTK menu and hands both to the indicator; a click, or a
 * call of activate, then goes through on_activate to on_item_. destroy undoes all this and serves
 * the destructor as well as a create that fails at the indicator.
 */
#include "shell/tray_icon.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string_view>
#include <system_error>

#include "shell/runtime_folder.hpp"
#include "support/log.hpp"

namespace quorvelin::shell {

GdkPixbuf* pixbuf_from_rgba(const platform::RgbaImage& image) {
  // The bound keeps the int conversions below in range: the largest stride is 65535 x 4 = 262140.
  // A 32 x 32 image must bring 4096 bytes and has a stride of 128.
  if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535) {
    return nullptr;
  }
  std::size_t expected = std::size_t(image.width) * image.height * 4;
  if (image.pixels.size() != expected) return nullptr;
  GBytes* bytes = g_bytes_new(image.pixels.data(), expected);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                int(image.height), int(image.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

namespace {

// on_item points at the tray's own on_item_ member, so the tray must stay at its address while its
// menu exists.
struct ItemData {
  TrayIcon* tray;
  std::function<void(const std::string&)>* on_item;
  std::string id;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemData*>(data);
  try {
    if (*item->on_item) (*item->on_item)(item->id);
  } catch (...) {
    log::warn_exception("tray", "a tray menu item failed");
  }
}

}  // namespace

TrayIcon::~TrayIcon() {
  destroy();
}

void TrayIcon::destroy() {
  // The indicator goes before the menu and the icon file it uses. Each part is checked and reset,
  // so a second call finds nothing to do.
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    indicator_ = nullptr;
  }
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
  items_.clear();
  if (!run_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(run_folder_, ignored);
    run_folder_.clear();
  }
  folder_.clear();
}

Result<void> TrayIcon::create(const std::string& identifier, const platform::RgbaImage& icon,
                              const std::string& tooltip, const std::vector<MenuItem>& items,
                              std::function<void(const std::string& id)> on_item) {
  if (indicator_) return fail("O ícone da bandeja já existe.");
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
  if (!pixbuf) return fail("Ícone da bandeja inválido.");
  gchar* png = nullptr;
  gsize png_size = 0;
  GError* error = nullptr;
  gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) {
    if (error) g_error_free(error);
    return fail("Não foi possível gravar o ícone da bandeja.");
  }
  const std::string icon_name = "tray-icon";
  auto file = write_runtime_file(icon_name + ".png", std::string_view(png, png_size));
  g_free(png);
  if (!file) return fail(file.error());
  folder_ = file->path.parent_path();
  // Stored before the indicator can fail, so that destroy is able to remove the folder.
  run_folder_ = file->run_folder;

  on_item_ = std::move(on_item);
  menu_ = gtk_menu_new();
  // Turns the floating reference into one of our own, which destroy gives back.
  g_object_ref_sink(menu_);
  for (const auto& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    auto* data = new ItemData{this, &on_item_, item.id};
    // The closure owns data and deletes it when the item is destroyed, which gtk_widget_destroy on
    // the menu brings about.
    g_signal_connect_data(
        widget, "activate", G_CALLBACK(on_activate), data,
        [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    items_.emplace_back(item.id, widget);
  }
  gtk_widget_show_all(menu_);

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  indicator_ =
      app_indicator_new_with_path(identifier.c_str(), icon_name.c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder_.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!indicator_) {
    destroy();
    return fail("Não foi possível criar o ícone da bandeja.");
  }
  app_indicator_set_title(indicator_, tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return success();
}

bool TrayIcon::activate(const std::string& id) {
  for (const auto& [item_id, widget] : items_) {
    if (item_id.size() == id.size() && item_id == id) {
      // A disabled item answers false just like an unknown id. With duplicate ids only the first
      // item is reached.
      if (!gtk_widget_get_sensitive(widget)) return false;
      gtk_menu_item_activate(GTK_MENU_ITEM(widget));
      return true;
    }
  }
  return false;
}

}  // namespace quorvelin::shell
