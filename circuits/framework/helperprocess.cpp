#include "circuits/framework/helperprocess.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qv
{
namespace
{
std::string folderForTemporaries()
{
    const char* t = std::getenv ("TMPDIR");
    if (t != nullptr && t[0] == '/')
        return t;
    return "/tmp";
}

/** One thread for the helpers of the whole process, living as long as it:
    every helper is started from it, since a helper asks the kernel to end it
    when the thread that started it ends (circuits/sandbox/workersandbox.h), and the threads
    that ask for helpers (a circuit's builder, a loader) come and go while
    their helpers play. Between starts it calls the watches. */
class helperthread
{
public:
    static helperthread& instance()
    {
        static helperthread h;
        return h;
    }

    /** Runs the job on the thread and waits for it. */
    void run (const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> l (lock);
        begin();
        const std::uint64_t ticket = ++posted;
        jobs.push_back (&job);
        wake.notify_all();
        finished.wait (l, [&] { return done >= ticket; });
    }

    void add (const void* owner, std::function<void (double)> watch)
    {
        std::lock_guard<std::mutex> l (lock);
        begin();
        watches.emplace_back (owner, std::move (watch));
        wake.notify_all();
    }

    void remove (const void* owner)
    {
        std::lock_guard<std::mutex> l (lock);
        watches.erase (std::remove_if (watches.begin(), watches.end(), [owner] (const auto& w) { return w.first == owner; }),
                       watches.end());
    }

    ~helperthread()
    {
        {
            std::lock_guard<std::mutex> l (lock);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    void begin()
    {
        if (! thread.joinable())
            thread = std::thread ([this] { loop(); });
    }

    void loop()
    {
        std::unique_lock<std::mutex> l (lock);
        while (! quit || ! jobs.empty())
        {
            if (! jobs.empty())
            {
                const auto* job = jobs.front();
                jobs.pop_front();
                l.unlock();
                (*job)();
                l.lock();
                ++done;
                finished.notify_all();
                continue;
            }
            if (watches.empty())
            {
                wake.wait (l);
                continue;
            }
            // Called with the lock held: once remove() returns, a watch is
            // not running and never runs again.
            const double now = juce::Time::getMillisecondCounterHiRes();
            for (auto& w : watches)
                w.second (now);
            wake.wait_for (l, std::chrono::milliseconds (kWatchMs));
        }
    }

    static constexpr int kWatchMs = 10;
    std::mutex lock;
    std::condition_variable wake, finished;
    std::deque<const std::function<void()>*> jobs;
    std::vector<std::pair<const void*, std::function<void (double)>>> watches;
    std::uint64_t posted = 0, done = 0;
    std::thread thread;
    bool quit = false;
};

// What a helper may put on this process's standard error when a developer
// asks to see its text: the code in it is somebody else's.
constexpr size_t kShownTextBytes = 256u << 10;

/** Copies the helper's text from the pipe to standard error, up to the
    bound, and then drops the rest until the helper closes it. */
void showHelperText (int pipe, const std::string& description)
{
    std::thread ([pipe, description] {
        char buffer[4096];
        size_t shown = 0;
        for (;;)
        {
            const ssize_t n = ::read (pipe, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (shown < kShownTextBytes)
            {
                const size_t part = std::min ((size_t) n, kShownTextBytes - shown);
                for (size_t done = 0; done < part;)
                {
                    const ssize_t w = ::write (2, buffer + done, part - done);
                    if (w <= 0 && errno != EINTR)
                        break;
                    done += w > 0 ? (size_t) w : 0;
                }
                shown += part;
                if (shown == kShownTextBytes)
                {
                    const std::string cut = "\n[the rest of " + description + "'s text is left out]\n";
                    [[maybe_unused]] const auto w = ::write (2, cut.data(), cut.size());
                }
            }
        }
        ::close (pipe);
    }).detach();
}
} // namespace

std::vector<std::string> helperEnvironment (const std::string& folder, bool inherit)
{
    std::vector<std::string> env;
    auto replaced = [] (const std::string& entry) {
        for (const char* name : { "HOME=", "PWD=", "XDG_CONFIG_HOME=", "OLDPWD=" })
            if (entry.rfind (name, 0) == 0)
                return true;
        return false;
    };
    for (char** e = environ; inherit && e != nullptr && *e != nullptr; ++e)
        if (! replaced (*e))
            env.emplace_back (*e);
    env.push_back ("HOME=" + folder);
    env.push_back ("PWD=" + folder);
    env.push_back ("XDG_CONFIG_HOME=" + folder);
    return env;
}

bool startHelperProcess (const helperstart& how, helperprocess& w, std::string& why)
{
    std::string folderTemplate = folderForTemporaries() + "/" + how.folderPrefix + "-XXXXXX";
    if (::mkdtemp (folderTemplate.data()) == nullptr)
    {
        why = "no private folder could be made for " + how.description + ": " + std::string (std::strerror (errno));
        return false;
    }
    w.folder = folderTemplate;

    int pair[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    {
        why = "no socket for " + how.description + ": " + std::string (std::strerror (errno));
        endHelperProcess (w, false);
        return false;
    }

    // A host without standard descriptors hands out low numbers: the shared
    // descriptor is moved above the ones the helper's are made from first.
    int shared = how.sharedDescriptor;
    int raised = -1;
    if (shared >= 0 && shared < 10)
    {
        raised = ::fcntl (shared, F_DUPFD_CLOEXEC, 10);
        shared = raised;
        if (shared < 0)
        {
            why = "no descriptor for " + how.description + ": " + std::string (std::strerror (errno));
            ::close (pair[0]);
            ::close (pair[1]);
            endHelperProcess (w, false);
            return false;
        }
    }

    const std::string path = how.program.getFullPathName().toStdString();
    const auto env = helperEnvironment (w.folder, how.inheritEnvironment);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);
    // The helper checks that its host is still there once it has asked to
    // be ended with it.
    std::string host = std::to_string (::getpid());
    char* argv[] = { const_cast<char*> (path.c_str()), host.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pair[1], 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    // The helper's text goes nowhere, unless a developer asks to see it;
    // then it passes through a pipe, and only so much of it.
    int shown[2] = { -1, -1 };
    if (how.showStderrVariable.empty() || std::getenv (how.showStderrVariable.c_str()) == nullptr
        || ::pipe2 (shown, O_CLOEXEC) != 0)
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2 (&actions, shown[1], 2);
    if (shared >= 0)
        posix_spawn_file_actions_adddup2 (&actions, shared, 3);
    posix_spawn_file_actions_addchdir_np (&actions, w.folder.c_str());
    posix_spawn_file_actions_addclosefrom_np (&actions, shared >= 0 ? 4 : 3);

    // Signals as a fresh program has them, whatever the host set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    // A session of its own: no terminal of the user's to read from or type
    // into (the kernel ends it with its host all the same).
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    int rc = 0;
    helperthread::instance().run ([&] { rc = ::posix_spawn (&pid, path.c_str(), &actions, &attributes, argv, envp.data()); });
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    ::close (pair[1]);
    if (shown[1] >= 0)
    {
        ::close (shown[1]);
        if (rc == 0)
            showHelperText (shown[0], how.description);
        else
            ::close (shown[0]);
    }
    if (raised >= 0)
        ::close (raised);
    if (rc != 0)
    {
        ::close (pair[0]);
        why = how.description + " " + path + " could not be started: " + std::strerror (rc);
        endHelperProcess (w, false);
        return false;
    }
    w.pid = pid;
    w.socket = pair[0];
    return true;
}

void endHelperProcess (helperprocess& w, bool kill)
{
    if (w.socket >= 0)
    {
        ::close (w.socket);
        w.socket = -1;
    }
    if (w.pid > 0)
    {
        if (kill)
            ::kill (w.pid, SIGKILL);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 100 && ! reaped; ++i)
        {
            const pid_t r = ::waitpid (w.pid, &status, WNOHANG);
            // ECHILD: a host that ignores SIGCHLD has its children reaped for it.
            reaped = r == w.pid || (r < 0 && errno != EINTR);
            if (! reaped)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (! reaped)
        {
            ::kill (w.pid, SIGKILL);
            while (::waitpid (w.pid, &status, 0) < 0 && errno == EINTR) {}
        }
        w.pid = -1;
    }
    if (! w.folder.empty())
    {
        // The folder is the helper's to fill; only plain files are expected.
        juce::File (juce::String::fromUTF8 (w.folder.c_str())).deleteRecursively (false);
        ::rmdir (w.folder.c_str());
        w.folder.clear();
    }
}

void addHelperWatch (const void* owner, std::function<void (double nowMs)> watch)
{
    helperthread::instance().add (owner, std::move (watch));
}

void removeHelperWatch (const void* owner)
{
    helperthread::instance().remove (owner);
}

std::string describeHelperEnd (pid_t pid, const std::string& description)
{
    int status = 0;
    for (int i = 0; i < 40; ++i)
    {
        const pid_t r = ::waitpid (pid, &status, WNOHANG);
        if (r == pid)
        {
            if (WIFSIGNALED (status))
                return description + " ended on signal " + std::to_string (WTERMSIG (status));
            if (WIFEXITED (status))
                return description + " ended with code " + std::to_string (WEXITSTATUS (status));
            break;
        }
        if (r < 0)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return description + " ended";
}

} // namespace qv
