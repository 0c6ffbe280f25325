#pragma once

namespace quorvelin::shell {

// Whether this machine can draw with a graphics processor: a DRM render node this user may
// open. Without one, GL is Mesa's software rasteriser (virtual machines, remote desktops,
// Xvfb), where WebKit's composited mode costs more than it saves.
bool hardware_rendering_available();

}  // namespace quorvelin::shell
