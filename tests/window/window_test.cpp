// `tarvex view` used as a person uses it: a real window on a virtual X server (Xvfb), driven
// by real pointer and key events (xdotool), the listener fed through the terminal. Checks the
// scene through the listener and compares the window's pixels with host.snapshot of the same
// view. Skipped when no X server can be started.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "window/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 400, kHeight = 300;

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// One Xvfb for the whole program.
class XServer {
  public:
    static XServer& Get() {
        static XServer server;
        return server;
    }
    bool up() const { return pid_ > 0; }
    const std::string& display() const { return display_; }
    const std::string& why() const { return why_; }

    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    XServer() {
        if (!Shell("command -v Xvfb >/dev/null 2>&1") ||
            !Shell("command -v xdotool >/dev/null 2>&1") ||
            !Shell("command -v xwd >/dev/null 2>&1")) {
            why_ = "Xvfb, xdotool or xwd is not installed (scripts/install-deps installs them)";
            return;
        }
        for (int n = 60 + int(getpid() % 200); n < 400; n += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            display_ = ":" + std::to_string(n);
            const pid_t pid = fork();
            if (pid == 0) {
                std::freopen("/dev/null", "w", stderr);
                std::freopen("/dev/null", "w", stdout);
                execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "800x600x24", "-nolisten",
                       "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(50ms);
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                if (window_test::CanConnect(display_)) {
                    pid_ = pid;
                    return;
                }
            }
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        why_ = "no X server could be started";
    }

    pid_t pid_ = -1;
    std::string display_;
    std::string why_;
};

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB
    std::uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

std::uint32_t BigEndian(const std::string& s, size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) |
           (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// An xwd dump of a 24-bit TrueColor window, 32 bits per pixel.
Image ReadXwd(const fs::path& path) {
    const std::string s = ReadFile(path);
    Image image;
    if (s.size() < 100) return image;
    auto field = [&](int i) { return BigEndian(s, size_t(i) * 4); };
    const std::uint32_t headerSize = field(0), byteOrder = field(7), bitsPerPixel = field(11),
                        bytesPerLine = field(12), colours = field(19);
    if (bitsPerPixel != 32) return image;
    image.width = int(field(4));
    image.height = int(field(5));
    const std::uint32_t red = field(14), green = field(15), blue = field(16);
    auto shift = [](std::uint32_t mask) {
        int n = 0;
        while (mask && !(mask & 1u)) mask >>= 1, ++n;
        return n;
    };
    const size_t data = headerSize + colours * 12;
    if (s.size() < data + size_t(bytesPerLine) * size_t(image.height)) return {};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const size_t at = data + size_t(y) * bytesPerLine + size_t(x) * 4;
            std::uint32_t p = 0;
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t byte = std::uint8_t(s[at + size_t(k)]);
                p |= byteOrder == 0 ? byte << (8 * k) : byte << (8 * (3 - k));
            }
            const std::uint32_t r = (p & red) >> shift(red), g = (p & green) >> shift(green),
                                b = (p & blue) >> shift(blue);
            image.rgb.push_back((r << 16) | (g << 8) | b);
        }
    }
    return image;
}

Image ReadPng(const fs::path& path) {
    Image image;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in) return image;
    const OIIO::ImageSpec& format = in->spec();
    std::vector<unsigned char> px(size_t(format.width) * size_t(format.height) *
                                  size_t(format.nchannels));
    if (!in->read_image(0, 0, 0, format.nchannels, OIIO::TypeDesc::UINT8, px.data())) return image;
    image.width = format.width;
    image.height = format.height;
    for (size_t i = 0; i < size_t(format.width) * size_t(format.height); ++i) {
        const unsigned char* p = &px[i * size_t(format.nchannels)];
        image.rgb.push_back((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
    }
    return image;
}

// A 4 x 4 grid of unit quads in the xy plane, centred on the origin.
std::string GridObj() {
    std::string obj = "o sheet\n";
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i)
            obj += "v " + std::to_string(i * 10 - 20) + " " + std::to_string(j * 10 - 20) + " 0\n";
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const int a = j * 5 + i + 1;
            obj += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
                   std::to_string(a + 6) + " " + std::to_string(a + 5) + "\n";
        }
    return obj;
}

class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        XServer& x = XServer::Get();
        if (!x.up()) GTEST_SKIP() << "window tests skipped: " << x.why();
        dir_ = fs::path(TARVEX_BINARY_DIR) / "window-test" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(dir_ / "sheet.obj") << GridObj();
        setenv("DISPLAY", x.display().c_str(), 1);
    }

    void TearDown() override {
        if (input_) std::fclose(input_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts `tarvex view` on `file` with the terminal's input from a pipe.
    void Open(const std::string& file) {
        if (input_) std::fclose(input_);
        input_ = nullptr;
        window_.clear();
        const fs::path fifo = dir_ / "stdin";
        mkfifo(fifo.c_str(), 0600);
        pid_ = fork();
        if (pid_ == 0) {
            chdir(dir_.c_str());
            std::freopen(fifo.c_str(), "r", stdin);
            std::freopen((dir_ / "stdout.txt").c_str(), "w", stdout);
            std::freopen((dir_ / "stderr.txt").c_str(), "w", stderr);
            // The X and window libraries keep some allocations until the process ends.
            const std::string lsan =
                "suppressions=" + std::string(TARVEX_SOURCE_DIR) + "/tests/window/lsan.supp";
            setenv("LSAN_OPTIONS", lsan.c_str(), 1);
            const std::string tarvex = std::string(TARVEX_BINARY_DIR) + "/bin/tarvex";
            execl(tarvex.c_str(), tarvex.c_str(), "view", file.c_str(), "--size",
                  std::to_string(kWidth).c_str(), "--height", std::to_string(kHeight).c_str(),
                  "--out", "out", static_cast<char*>(nullptr));
            _exit(127);
        }
        input_ = std::fopen(fifo.c_str(), "w");
        ASSERT_TRUE(input_);
        for (int i = 0; i < 200 && window_.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            window_ = Output("xdotool search --name '^Tarvex$' 2>/dev/null | head -1");
        }
        ASSERT_FALSE(window_.empty()) << "the window did not appear";
        Sync();
    }

    static std::string Output(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    std::string Stdout() const { return ReadFile(dir_ / "stdout.txt"); }

    // Types a line into the terminal.
    void Type(const std::string& line) {
        std::fputs((line + "\n").c_str(), input_);
        std::fflush(input_);
    }

    // Waits until everything sent so far has run: the window handles events and typed lines
    // in order, so a marker printed by a later line comes after them.
    void Sync() {
        const std::string marker = "@sync" + std::to_string(++syncs_) + "@";
        Type("print \"" + marker + "\"");
        for (int i = 0; i < 400; ++i) {
            if (Stdout().find(marker) != std::string::npos) return;
            std::this_thread::sleep_for(25ms);
        }
        FAIL() << "the listener did not answer; its output:\n" << Stdout();
    }

    // Runs `text` and answers the line it printed.
    std::string Ask(const std::string& text) {
        const std::string marker = "@ask" + std::to_string(++syncs_) + "@";
        Type("format \"" + marker + "%" + marker + "\\n\" (" + text + ")");
        for (int i = 0; i < 400; ++i) {
            const std::string out = Stdout();
            const size_t a = out.find(marker);
            if (a != std::string::npos) {
                const size_t b = out.find(marker, a + marker.size());
                if (b != std::string::npos)
                    return out.substr(a + marker.size(), b - a - marker.size());
            }
            std::this_thread::sleep_for(25ms);
        }
        ADD_FAILURE() << "no answer to " << text << "; output:\n" << Stdout();
        return {};
    }

    // Real pointer and key events, at window positions.
    void Xdo(const std::string& args) {
        ASSERT_TRUE(Shell("xdotool " + args)) << "xdotool " << args;
    }
    void MoveTo(int x, int y) {
        Xdo("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        Xdo("click 1");
    }
    void Key(const std::string& keys) { Xdo("key " + keys); }

    Image Screenshot() {
        const fs::path shot = dir_ / "window.xwd";
        Shell("xwd -silent -id " + window_ + " -out '" + shot.string() + "'");
        return ReadXwd(shot);
    }

    Image Snapshot(const std::string& name) {
        const fs::path path = Ask("host.snapshot \"" + name + "\"");
        return ReadPng(path.is_absolute() ? path : dir_ / path);
    }

    void ExpectWindowShowsSnapshot(const std::string& name) {
        const Image snap = Snapshot(name);
        const Image shot = Screenshot();
        ASSERT_EQ(snap.width, kWidth);
        ASSERT_EQ(shot.width, kWidth);
        ASSERT_EQ(shot.height, kHeight);
        int differ = 0;
        for (size_t i = 0; i < snap.rgb.size(); ++i) differ += snap.rgb[i] != shot.rgb[i];
        EXPECT_EQ(differ, 0) << name << ": pixels that differ between the window and host.snapshot";
    }

    // Waits for the program to end and answers its exit status (-1 when it did not end).
    int WaitForExit() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(25ms);
        }
        return -1;
    }

    // Asks the window to close, as a window manager's close button does.
    void CloseWindow() { ASSERT_TRUE(window_test::RequestClose(std::stoul(window_))); }

    fs::path dir_;
    pid_t pid_ = -1;
    FILE* input_ = nullptr;
    std::string window_;
    int syncs_ = 0;
};

// Open a mesh, orbit, pick an edge by clicking it, run TarvLoop from the listener, undo with
// the keys; the window shows the pixels of host.snapshot all along.
TEST_F(Window, NavigateSelectLoopAndUndo) {
    Open("sheet.obj");
    EXPECT_EQ(Ask("$.numfaces"), "16");
    ExpectWindowShowsSnapshot("opened.png");

    const std::string before = Ask("viewport.getTM()");
    MoveTo(200, 150);
    Xdo("keydown alt mousedown 2");
    MoveTo(240, 170);
    MoveTo(260, 180);
    Xdo("mouseup 2 keyup alt");
    Sync();
    EXPECT_NE(Ask("viewport.getTM()"), before) << "Alt + middle drag orbits";
    ExpectWindowShowsSnapshot("orbited.png");

    // Top view framed on the sheet; edge level; a click just right of the centre vertex lands
    // on the middle row's edge.
    MoveTo(200, 150);
    Key("t z 2");
    Sync();
    EXPECT_EQ(Ask("subobjectLevel"), "2");
    Click(206, 150);
    Sync();
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "1");
    Type("undo \"Loop\" on (TarvLoop $ false 0 undefined)");
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "4");
    ExpectWindowShowsSnapshot("loop.png");

    // Control adds, Alt takes away.
    Xdo("keydown ctrl");
    Click(200, 135);
    Xdo("keyup ctrl");
    Sync();
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "5");
    Xdo("keydown alt");
    Click(200, 135);
    Xdo("keyup alt");
    Sync();
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "4");

    Key("ctrl+z ctrl+z ctrl+z");
    Sync();
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "1");
    Key("ctrl+y");
    Sync();
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "4");
    ExpectWindowShowsSnapshot("redone.png");
}

// A drawing tool written as a script and bound to a key runs the tracking mode on the
// window's own clicks; Escape or the third click ends it, and undo takes the face away. While
// it runs the window's keys do not act (T does not switch the view).
TEST_F(Window, ScriptedToolDrawsAFaceByHand) {
    Open("sheet.obj");
    Type("global drawn = #(); global pressed = false");
    Type(
        "fn drawTool ev shift ctrl alt = ( "
        "if ev != #mousePoint then #continue else if not pressed then (pressed = true; #continue) "
        "else ( pressed = false; p = mouse.pos; s = getViewSize(); k = 200.0 / s.x; "
        "append drawn [(p.x - s.x / 2) * k, (s.y / 2 - p.y) * k, 0]; "
        "if drawn.count == 3 then #stop else #continue ) )");
    Type(
        "fn startDraw = ( drawn = #(); viewport.setType #top; KxStartTrack drawTool; "
        "if drawn.count == 3 do undo \"Draw\" on ( "
        "vs = for p in drawn collect polyop.createVert $ p; polyop.createPolygon $ vs ) )");
    Type("host.bindKey \"D\" startDraw");
    Sync();
    MoveTo(200, 150);
    Key("d");
    std::this_thread::sleep_for(600ms);  // the key starts a tracking run; give it time to begin
    Key("f");  // followed by the tracking mode, not the window: the view stays top
    Click(300, 100);
    Click(340, 100);
    Click(340, 60);
    Sync();
    EXPECT_EQ(Ask("viewport.getType()"), "top");
    EXPECT_EQ(Ask("$.numfaces"), "17");
    EXPECT_EQ(Ask("polyop.getNumVerts $"), "28");
    ExpectWindowShowsSnapshot("drawn.png");
    Key("ctrl+z");
    Sync();
    EXPECT_EQ(Ask("$.numfaces"), "16");
}

// A script error inside a key's handler and inside a tracking callback is reported and the
// window stays; closing the window ends the program normally.
TEST_F(Window, ErrorsAreReportedAndClosingEndsCleanly) {
    Open("sheet.obj");
    Type("fn broken = ( undefinedThing.foo )");
    Type("fn badTrack ev shift ctrl alt = ( if ev == #mousePoint then nosuchfn 1 else #continue )");
    Type("host.bindKey \"B\" broken");
    Type("host.bindKey \"K\" (fn k = KxStartTrack badTrack)");
    Sync();
    MoveTo(200, 150);
    Key("b");
    Sync();
    Key("k");
    Click(210, 150);
    Sync();
    EXPECT_EQ(Ask("$.numfaces"), "16");
    const std::string out = Stdout();
    EXPECT_NE(out.find("-- "), std::string::npos) << out;
    EXPECT_EQ(Ask("host.commandMode()"), "undefined") << "the tracking run ended with its error";
    CloseWindow();
    EXPECT_EQ(WaitForExit(), 0) << ReadFile(dir_ / "stderr.txt");
}

// A script's dialog shows as a panel: its button runs the handler (an error in it is reported
// and the window stays), clicks on the panel do not reach the viewports, and the close box
// destroys the dialog.
TEST_F(Window, DialogsShowAsPanelsWithWorkingButtons) {
    Open("sheet.obj");
    Type("global presses = 0");
    Type(
        "rollout tool \"My tool\" ( label l1 \"Press it:\"; button go \"Go\" width:60; "
        "button bad \"Bad\"; on go pressed do presses += 1; on bad pressed do nosuchfn 2 )");
    Type("createDialog tool 200 100");
    Type("select $sheet; subobjectLevel = 2");
    Sync();
    Click(30, 55);  // the panel opens at the top left: "Go"
    Sync();
    EXPECT_EQ(Ask("presses"), "1");
    EXPECT_EQ(Ask("(polyop.getEdgeSelection $).numberSet"), "0") << "the click was the panel's";
    Click(30, 80);  // "Bad"
    Sync();
    EXPECT_NE(Stdout().find("-- "), std::string::npos);
    Click(30, 55);
    Sync();
    EXPECT_EQ(Ask("presses"), "2") << "the panel works after the error";
    Click(197, 19);  // the close box
    Sync();
    EXPECT_EQ(Ask("tool.open"), "false");
}

// A baked map's frame buffer opens as an image window of its own; closing it leaves the
// viewports' window running.
TEST_F(Window, FrameBuffersShowAsImageWindows) {
    Open("sheet.obj");
    Type("b = convertToPoly (Box length:10 width:10 height:10)");
    Type("TarvDensityMap b 32 24 1 0");
    Sync();
    const std::string title = Ask("(host.displayed())[1].title");
    ASSERT_FALSE(title.empty());
    std::string image;
    for (int i = 0; i < 100 && image.empty(); ++i) {
        std::this_thread::sleep_for(25ms);
        image = Output("xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
    }
    ASSERT_FALSE(image.empty()) << "no window titled " << title;
    EXPECT_EQ(Output("xdotool getwindowgeometry " + image + " | grep Geometry"),
              "  Geometry: 32x24");
    ASSERT_TRUE(window_test::RequestClose(std::stoul(image)));
    Sync();
    EXPECT_EQ(Output("xdotool search --name '^" + title + "$' 2>/dev/null | head -1"), "");
    EXPECT_EQ(Ask("b.numfaces"), "6");
}

// Ctrl+C in the terminal ends the window; a lost display saves the scene first.
TEST_F(Window, InterruptAndLostDisplayEndCleanly) {
    Open("sheet.obj");
    kill(pid_, SIGINT);
    EXPECT_EQ(WaitForExit(), 0) << ReadFile(dir_ / "stderr.txt");

    Open("sheet.obj");
    Type("polyop.deleteFaces $ #{1}");
    Sync();
    Xdo("windowkill " + window_);
    EXPECT_EQ(WaitForExit(), 3) << ReadFile(dir_ / "stderr.txt");
    const std::string saved = ReadFile(dir_ / "out" / "recovered.obj");
    int faces = 0;
    for (size_t at = saved.find("\nf "); at != std::string::npos; at = saved.find("\nf ", at + 1))
        ++faces;
    EXPECT_EQ(faces, 15) << "the scene as it was, in " << (dir_ / "out" / "recovered.obj");
}

}  // namespace
