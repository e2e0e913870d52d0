# The web edition, built with Emscripten: vehicle-designer.js, the program for
# Node.js (standard input and output, VEHICLE.TXT in the current directory);
# vehicle-designer.html, one page that holds the program and its transcript; and
# site/, the same page with what makes it an installable site that works
# offline, ready to copy to a static host.

set(VD_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

# Exceptions end a run, and a read waits for the page through Asyncify; the
# points arithmetic is the portable one, as everywhere.
set(VD_WEB_LINK_OPTIONS -fexceptions -sASYNCIFY=1 -sALLOW_MEMORY_GROWTH=1)

target_link_options(vehicle-designer PRIVATE ${VD_WEB_LINK_OPTIONS}
  -sSINGLE_FILE=1 -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
  "SHELL:--pre-js ${VD_WEB_DIR}/node_streams.js")
set_property(TARGET vehicle-designer APPEND PROPERTY LINK_DEPENDS ${VD_WEB_DIR}/node_streams.js)

# The page carries its program, so the page's copy of the program is built
# for size. Only the end of the run, shell::run, catches an exception: no
# other function gets unwinding code (the page starts a fresh program for each
# run, so nothing is left to clean up after a run has ended). Then the only
# calls that lead to a waiting read are direct ones and the call from
# shell::run into the run (which an exception may end): Asyncify instruments
# those alone. operator new (nothrow) calls operator new in the same way, but
# an allocation never reads, so it is left as it is.
# Its one file is kept in memory (src/platform/page_files.cc), so it links
# no file code of the system's and no file system of Emscripten's.
get_target_property(VD_CORE_SOURCES vehicle_designer_core SOURCES)
add_library(vehicle_designer_page_core STATIC ${VD_CORE_SOURCES} src/platform/web_streams.cc
  src/platform/page_files.cc)
target_include_directories(vehicle_designer_page_core PUBLIC src)
set(VD_PAGE_EXCEPTIONS "-sEXCEPTION_CATCHING_ALLOWED=[_ZN5shell3runEii]")
target_compile_options(vehicle_designer_page_core PRIVATE -Oz ${VD_PAGE_EXCEPTIONS})
set(VD_PAGE_LINK_OPTIONS -Oz -fexceptions ${VD_PAGE_EXCEPTIONS} -sASYNCIFY=1 -sASYNCIFY_IGNORE_INDIRECT=1
  -sASYNCIFY_IMPORTS=[vd_web_read,invoke_vi,invoke_ii] -sASYNCIFY_REMOVE=[operator*new*nothrow*] -sMALLOC=emmalloc
  -sSUPPORT_LONGJMP=0 -sFILESYSTEM=0)

# The closure compiler, which shrinks the page's scripts, and the browser
# tests' playwright-core, axe-core and Lighthouse, pinned in
# package-lock.json, come from the npm registry into the build directory.
find_program(VD_NPM npm REQUIRED)
find_program(VD_NODE NAMES node nodejs REQUIRED)
set(VD_WEB_PACKAGES ${CMAKE_BINARY_DIR}/npm)
set(VD_WEB_MODULES ${VD_WEB_PACKAGES}/node_modules)
set(VD_NPM_STAMP ${VD_WEB_PACKAGES}/installed.stamp)
add_custom_command(OUTPUT ${VD_NPM_STAMP}
  COMMAND ${CMAKE_COMMAND} -E copy ${VD_WEB_DIR}/package.json ${VD_WEB_DIR}/package-lock.json ${VD_WEB_PACKAGES}
  COMMAND ${VD_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${VD_NPM_STAMP}
  WORKING_DIRECTORY ${VD_WEB_PACKAGES}
  DEPENDS ${VD_WEB_DIR}/package.json ${VD_WEB_DIR}/package-lock.json
  COMMENT "Installing the page's npm packages")
file(MAKE_DIRECTORY ${VD_WEB_PACKAGES})
add_custom_target(web_packages DEPENDS ${VD_NPM_STAMP})

# The page's program: its WebAssembly, for build_page.js to deflate into the
# page, and web/runtime.js as its script in place of the link's, which is not
# used (build_program.js gives the runtime the link's names of the imports and
# exports, from the functions' names the link keeps, and drops those names).
# Its memory is fixed, at 16 MB: the program's buffers are its own, and a
# save's design is a few hundred bytes.
add_executable(vehicle-designer-page ${VD_WEB_DIR}/entry.cc)
target_compile_options(vehicle-designer-page PRIVATE -Oz)
target_link_libraries(vehicle-designer-page PRIVATE vehicle_designer_page_core)
target_link_options(vehicle-designer-page PRIVATE ${VD_PAGE_LINK_OPTIONS}
  -sENVIRONMENT=web -sEXPORTED_FUNCTIONS=_vd_run,_vd_saved_size,_vd_saved_design -sSUPPORT_ERRNO=0
  --profiling-funcs)
set(VD_PROGRAM ${CMAKE_BINARY_DIR}/program/vehicle-designer-page.js)
add_custom_command(OUTPUT ${VD_PROGRAM} ${CMAKE_BINARY_DIR}/program/vehicle-designer-page.wasm
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/program
  COMMAND ${VD_NODE} ${VD_WEB_DIR}/build_program.js $<TARGET_FILE:vehicle-designer-page> ${VD_WEB_DIR}/runtime.js
          ${VD_PROGRAM}
  DEPENDS vehicle-designer-page ${VD_WEB_DIR}/build_program.js ${VD_WEB_DIR}/runtime.js
  COMMENT "Making the page's program")

set(VD_PAGE ${CMAKE_BINARY_DIR}/vehicle-designer.html)
set(VD_SITE ${CMAKE_BINARY_DIR}/site)
add_custom_command(OUTPUT ${VD_PAGE} ${VD_SITE}/index.html
  COMMAND ${VD_NODE} ${VD_WEB_DIR}/build_page.js ${VD_PROGRAM} $<TARGET_FILE:vehicle-designer>
          ${VD_WEB_MODULES}
          ${VD_PAGE} ${VD_SITE}
  DEPENDS ${VD_PROGRAM} vehicle-designer ${VD_NPM_STAMP} ${VD_WEB_DIR}/build_page.js ${VD_WEB_DIR}/icon.js
          ${VD_WEB_DIR}/page.html ${VD_WEB_DIR}/unpack.js ${VD_WEB_DIR}/keep.js ${VD_WEB_DIR}/transcript.js
          ${VD_WEB_DIR}/choice_line.js ${VD_WEB_DIR}/prompt_rules.js ${VD_WEB_DIR}/wasm_text.js ${VD_WEB_DIR}/designs.js ${VD_WEB_DIR}/program_names.js
          ${VD_WEB_DIR}/service_worker.js
  COMMENT "Making vehicle-designer.html and site/")
add_custom_target(web_page ALL DEPENDS ${VD_PAGE} ${VD_SITE}/index.html)
