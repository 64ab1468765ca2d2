// Stops a process at random moments and measures how long the display keeps every other program
// waiting meanwhile: run beside a program that may grab the X server (bench_expansion). For
// `seconds` it stops the process `pid` for `stopMs` at a time (kill -STOP, then -CONT), at random
// gaps of 20 to 200 ms, while a connection of its own asks the server for its input focus every 2 ms
// and times each answer. Prints one line: the longest answer in ms, how many took over 100 ms, and
// how many stops there were; the process is always let go at the end.
//     display_stall_probe <pid> <seconds> <stopMs>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include <signal.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: display_stall_probe <pid> <seconds> <stopMs>\n");
        return 2;
    }
    const pid_t pid = pid_t(std::atol(argv[1]));
    const auto length = std::chrono::milliseconds(std::atol(argv[2]) * 1000);
    const auto stop = std::chrono::milliseconds(std::atol(argv[3]));
    Display* display = XOpenDisplay(nullptr);
    if (!display || pid <= 0) {
        std::fprintf(stderr, "display_stall_probe: no display or no process\n");
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + length;
    std::atomic<int> stops = 0;
    // Stopped and let go on a thread of its own, which never waits for the display.
    std::thread stopper([&] {
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> gap(20, 200);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            if (::kill(pid, SIGSTOP) != 0)
                break;
            ++stops;
            std::this_thread::sleep_for(stop);
            ::kill(pid, SIGCONT);
        }
        ::kill(pid, SIGCONT);
    });
    double longest = 0;
    int over = 0;
    while (Clock::now() < end) {
        const Clock::time_point asked = Clock::now();
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        longest = std::max(longest, ms);
        over += ms > 100 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stopper.join();
    std::printf("longest_wait_ms %.1f waits_over_100ms %d stops %d\n", longest, over, stops.load());
    XCloseDisplay(display);
    return 0;
}
