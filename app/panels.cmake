# The Server and Client panels and the options dialog: the user interface
# on the controller. The main program links tolvane_panels.
if(TARGET tolvane_controller)
  add_library(tolvane_panels STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CPanelDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CClientDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CServerDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CPropatyDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CPanelRouter.cpp
  )
  target_include_directories(tolvane_panels PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tolvane_panels PUBLIC tolvane_ui tolvane_controller)
endif()
