# The local server of the playback validator: the shutdown-flag library
# (linked by the server and by its clients, which create and raise the
# flag), the validator object with its event queues and watchdog, and the
# program DSVantorixOP.
add_library(vxdestroyflag STATIC DestroyFlag.cpp)
target_link_libraries(vxdestroyflag PUBLIC vxcom)

add_library(dsvantorix_server STATIC
  DSVantorix.cpp
  DSVantorixDetection.cpp
  DSVantorixOPModule.cpp
  Thread.cpp
  VXAnalysisCallback.cpp
)
target_link_libraries(dsvantorix_server PUBLIC dsvantorix_graph vxdestroyflag vxcom)

add_executable(DSVantorixOP DSVantorixOP.cpp)
target_link_libraries(DSVantorixOP PRIVATE dsvantorix_server)
