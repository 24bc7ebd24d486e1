# The controller between the user interface and the engine.
if(TARGET tolvane_tunnel)
  add_library(tolvane_controller STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CTolvaneForTcpCom.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CSkyCom.cpp
  )
  target_include_directories(tolvane_controller PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tolvane_controller PUBLIC tolvane_tunnel tolvane_skypelink tolvane_relay
                        tolvane_common)
endif()
