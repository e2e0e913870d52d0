# The web edition, built with Emscripten: vehicle-designer.js, the program for
# Node.js (standard input and output, VEHICLE.TXT in the current directory),
# and vehicle-designer.html, one page that holds the program and its terminal.

set(VD_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
# Exceptions end a run; the points arithmetic is the portable one, as
# everywhere; a read waits for the page through Asyncify.
set(VD_WEB_LINK_OPTIONS -fexceptions -sASYNCIFY=1 -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1)

target_link_options(vehicle-designer PRIVATE ${VD_WEB_LINK_OPTIONS}
  -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1
  "SHELL:--pre-js ${VD_WEB_DIR}/node_streams.js")
set_property(TARGET vehicle-designer APPEND PROPERTY LINK_DEPENDS ${VD_WEB_DIR}/node_streams.js)

add_executable(vehicle-designer-page ${VD_WEB_DIR}/entry.cc)
target_link_libraries(vehicle-designer-page PRIVATE vehicle_designer_core vehicle_designer_platform)
target_link_options(vehicle-designer-page PRIVATE ${VD_WEB_LINK_OPTIONS}
  -sENVIRONMENT=web -sMODULARIZE=1 -sEXPORT_NAME=createVehicleDesigner
  -sEXPORTED_FUNCTIONS=_vd_run -sEXPORTED_RUNTIME_METHODS=ccall,FS -sINVOKE_RUN=0)

# xterm.js, pinned in package-lock.json, comes from the npm registry.
find_program(VD_NPM npm REQUIRED)
find_program(VD_NODE NAMES node nodejs REQUIRED)
set(VD_XTERM_STAMP ${VD_WEB_DIR}/node_modules/@xterm/xterm/package.json)
add_custom_command(OUTPUT ${VD_XTERM_STAMP}
  COMMAND ${VD_NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${VD_WEB_DIR}
  DEPENDS ${VD_WEB_DIR}/package.json ${VD_WEB_DIR}/package-lock.json
  COMMENT "Installing the page's npm packages")
set(VD_PAGE ${CMAKE_BINARY_DIR}/vehicle-designer.html)
add_custom_command(OUTPUT ${VD_PAGE}
  COMMAND ${VD_NODE} ${VD_WEB_DIR}/build_page.js $<TARGET_FILE:vehicle-designer-page> ${VD_PAGE}
  DEPENDS vehicle-designer-page ${VD_XTERM_STAMP} ${VD_WEB_DIR}/build_page.js
          ${VD_WEB_DIR}/page.html ${VD_WEB_DIR}/terminal.js
  COMMENT "Making vehicle-designer.html")
add_custom_target(web_page ALL DEPENDS ${VD_PAGE})
