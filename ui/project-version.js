// The application's version has one source, the CMake project version in CMakeLists.txt;
// the page build puts it into the pages, which show it and start the updater from it.
export function projectVersion(cmakeText) {
  const found = /^[ \t]*project\([ \t]*Quorvelin[ \t]+VERSION[ \t]+(\d+\.\d+\.\d+)[\s)]/m.exec(
    cmakeText,
  );
  if (!found) throw new Error('CMakeLists.txt names no version for the project Quorvelin');
  return found[1];
}
