# The small user-interface parts: sound cues, title strip and lamp, message
# line, mode and about dialogs. Executables that show them also link
# tolvane_resources (the dialog templates, strings, sounds and version).
add_library(tolvane_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KW_SOUND.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CHomePage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CLed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CLogoDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMsg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAppModeDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CAboutDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionText.cpp
)
target_include_directories(tolvane_ui PUBLIC
  ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/resources)
target_link_libraries(tolvane_ui PUBLIC
  tolvane_framework tolvane_common winmm shell32 version)
