# The program TolvaneForVNC.exe: the application object and the main dialog
# on the panels. The tests link tolvane_program for its parts.
if(TARGET tolvane_panels)
  add_library(tolvane_program STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CQuorvelOneApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CQuorvelOneDlg.cpp
  )
  target_include_directories(tolvane_program PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tolvane_program PUBLIC tolvane_panels tolvane_framework)

  add_executable(TolvaneForVNC WIN32 ${CMAKE_CURRENT_LIST_DIR}/TolvaneForVNC.cpp)
  target_link_libraries(TolvaneForVNC PRIVATE tolvane_winmain tolvane_program tolvane_resources)
endif()
