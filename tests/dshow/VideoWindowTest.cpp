// The video renderer's window under X: placed through IVideoWindow into a
// window of another process, it shows the video there.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "DShowTestSupport.h"
#include "platform/dshow/FilterRegistry.h"

extern char** environ;

namespace {

bool DisplayAvailable() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* display = XOpenDisplay(nullptr);
  if (display) XCloseDisplay(display);
  return display != nullptr;
}

// The owner process, with its window ID read from its first output line.
struct OwnerProcess {
  pid_t pid = -1;
  unsigned long window = 0;
};

OwnerProcess StartOwner() {
  OwnerProcess owner;
  int output[2];
  if (pipe(output) != 0) return owner;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  char* argv[] = {const_cast<char*>(VX_WINDOW_OWNER), nullptr};
  if (posix_spawn(&owner.pid, VX_WINDOW_OWNER, &actions, nullptr, argv, environ) != 0) owner.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  std::string line;
  char c = 0;
  while (read(output[0], &c, 1) == 1 && c != '\n') line += c;
  close(output[0]);
  owner.window = line.empty() ? 0 : std::stoul(line);
  return owner;
}

// The owner's exit code, or -1 when it has not ended within `patience`.
int WaitForExit(pid_t pid, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TEST(VideoWindow, AnotherProcessWindowShowsTheVideoThroughItsOwner) {
  if (!DisplayAvailable()) GTEST_SKIP() << "no X display (run under xvfb-run)";
  const OwnerProcess owner = StartOwner();
  ASSERT_GT(owner.pid, 0);
  ASSERT_NE(owner.window, 0u);

  ComPtr<IGraphBuilder> graph = NewGraph();
  ASSERT_EQ(graph->RenderFile(ClipPath("mp4-h264-aac.mp4").c_str(), nullptr), S_OK);
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(FiltersOfClass(graph.Get(), CLSID_VideoRenderer).at(0).As(window), S_OK);
  EXPECT_EQ(window->put_WindowStyle(0x40000000), S_OK);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 160, 120), S_OK);
  EXPECT_EQ(window->put_Owner(reinterpret_cast<HWND>(owner.window)), S_OK);
  EXPECT_EQ(window->put_Visible(-1), S_OK);
  ASSERT_TRUE(SUCCEEDED(As<IMediaControl>(graph)->Run()));

  EXPECT_EQ(WaitForExit(owner.pid, std::chrono::seconds(20)), 0) << "the owner's window never showed a picture";
  int32_t code = 0;
  EXPECT_EQ(As<IMediaEvent>(graph)->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(As<IMediaControl>(graph)->Stop(), S_OK);
}

TEST(VideoWindow, APositionWithoutSizeIsRefused) {
  if (!DisplayAvailable()) GTEST_SKIP() << "no X display (run under xvfb-run)";
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CreateFilter(CLSID_VideoRenderer, renderer.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(renderer.As(window), S_OK);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 0, 120), E_INVALIDARG);
}

TEST(VideoWindow, WithoutADisplayTheRendererHasAWindowNobodySeesAndStillCounts) {
  ComPtr<IGraphBuilder> graph;
  {
    // The renderer decides when it is made: make it with no display named.
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(ClipPath("mp4-h264-aac.mp4").c_str(), nullptr), S_OK);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  }
  ComPtr<IBaseFilter> renderer = FiltersOfClass(graph.Get(), CLSID_VideoRenderer).at(0);
  // A caller that captures the windows finds this one too: placing it does nothing.
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(renderer.As(window), S_OK);
  EXPECT_EQ(window->put_Owner(0), S_OK);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 160, 120), S_OK);
  EXPECT_EQ(window->put_Visible(1), S_OK);
  ComPtr<IQualProp> quality;
  ASSERT_EQ(renderer.As(quality), S_OK);

  ComPtr<IMediaFilter> filter;
  ASSERT_EQ(graph.As(filter), S_OK);
  ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph.As(control), S_OK);
  ASSERT_EQ(graph.As(events), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  int32_t code = 0;
  ASSERT_EQ(events->WaitForCompletion(20000, &code), S_OK);
  int32_t drawn = 0;
  EXPECT_EQ(quality->get_FramesDrawn(&drawn), S_OK);
  EXPECT_EQ(drawn, 20) << "every frame of the clip is taken and counted";
}

}  // namespace
