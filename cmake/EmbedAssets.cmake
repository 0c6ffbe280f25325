# quorvelin_embed_assets(TARGET FOLDER NAMESPACE)
# A static library TARGET holding every file of FOLDER Brotli-compressed, built into
# generated C++. Its header "TARGET.hpp" declares, in NAMESPACE (may be nested: a::b),
#   quorvelin::shell::AssetTable assets();               // sorted by path ("/index.html")
#   std::span<const std::string_view> script_hashes();   // "'sha256-...'" of every .js file
# The files are found again at every build, so a rebuilt folder (new hashed names) is seen.
set(QUORVELIN_EMBED_TOOL_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tools/embed_assets/embed_assets.cpp)

function(quorvelin_embed_assets target folder namespace)
  if(NOT TARGET quorvelin_embed_assets_tool)
    pkg_check_modules(EMBED_TOOL_DEPS REQUIRED IMPORTED_TARGET libbrotlienc libcrypto)
    add_executable(quorvelin_embed_assets_tool ${QUORVELIN_EMBED_TOOL_SOURCE})
    target_link_libraries(quorvelin_embed_assets_tool PRIVATE PkgConfig::EMBED_TOOL_DEPS)
    target_include_directories(quorvelin_embed_assets_tool PRIVATE ${QUORVELIN_SRC})
    set_target_properties(quorvelin_embed_assets_tool PROPERTIES OUTPUT_NAME embed_assets
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_generated)
  add_custom_command(
    OUTPUT ${out}/${target}.cpp ${out}/${target}.hpp
    COMMAND quorvelin_embed_assets_tool ${folder} ${out}/${target}.cpp ${out}/${target}.hpp
            ${namespace}
    DEPENDS quorvelin_embed_assets_tool ${files}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${out}/${target}.cpp ${out}/${target}.hpp)
  target_include_directories(${target} PUBLIC ${out} ${QUORVELIN_SRC})
endfunction()
