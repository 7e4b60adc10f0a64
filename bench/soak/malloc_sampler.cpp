// The allocator's own figures of a running process, read from inside it
// without stopping it: preloaded (LD_PRELOAD) into the logger by the soak,
// it starts one thread that waits for the file TARN_MALLOC_SAMPLER_FILE
// ".request" to appear, removes it and appends one line to
// TARN_MALLOC_SAMPLER_FILE: bytes in use, system bytes (both with the
// mapped blocks), mapped bytes, free bytes held in the arenas, arenas, then
// the floors since the previous line (bytes in use and resident kB, looked
// at every second: what stays, whatever a thread held at the moment of one
// look), and the bytes SQLite holds (-1 when the process has no SQLite).
// The thread never allocates, so it takes no arena of its own and moves no
// figure it reports; it adds one to the process's threads. Only the program
// TARN_MALLOC_SAMPLER_PROGRAM names (tarn_logger unless set) samples: a
// wrapper such as heaptrack, and the programs the logger runs, do not.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kPathSize = 4096;
char outputPath[kPathSize];
char requestPath[kPathSize];
// malloc_info writes into this file, through a buffer of its own, so that
// counting the arenas allocates nothing.
FILE* infoFile = nullptr;
char infoBuffer[1 << 16];
char infoText[1 << 18];

// The "<heap nr=" elements of malloc_info: one per arena.
int CountArenas()
{
    if (infoFile == nullptr)
        return -1;
    const int fd = fileno(infoFile);
    std::rewind(infoFile);
    if (::ftruncate(fd, 0) != 0 || ::malloc_info(0, infoFile) != 0 || std::fflush(infoFile) != 0)
        return -1;
    const ssize_t size = ::pread(fd, infoText, sizeof infoText - 1, 0);
    if (size <= 0)
        return -1;
    infoText[size] = '\0';
    int arenas = 0;
    for (const char* at = infoText; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    return arenas;
}

// Resident kB from /proc/self/statm, read without allocating.
long ResidentKb()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return -1;
    text[size] = '\0';
    long total = 0, resident = 0;
    if (std::sscanf(text, "%ld %ld", &total, &resident) != 2)
        return -1;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

using MemoryUsed = long long (*)();
MemoryUsed sqliteMemoryUsed = nullptr;
std::size_t inUseFloor = static_cast<std::size_t>(-1);
long residentFloor = -1;

void LookAtFloors(const struct mallinfo2& info)
{
    const std::size_t inUse = info.uordblks + info.hblkhd;
    if (inUse < inUseFloor)
        inUseFloor = inUse;
    const long resident = ResidentKb();
    if (resident >= 0 && (residentFloor < 0 || resident < residentFloor))
        residentFloor = resident;
}

void WriteSample()
{
    const struct mallinfo2 info = ::mallinfo2();
    LookAtFloors(info);
    const int arenas = CountArenas();
    const long long sqlite = sqliteMemoryUsed != nullptr ? sqliteMemoryUsed() : -1;
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%zu\t%zu\t%zu\t%zu\t%d\t%zu\t%ld\t%lld\n",
                                     info.uordblks + info.hblkhd, info.arena + info.hblkhd, info.hblkhd,
                                     info.fordblks, arenas, inUseFloor, residentFloor, sqlite);
    inUseFloor = static_cast<std::size_t>(-1);
    residentFloor = -1;
    const int fd = ::open(outputPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (length > 0 && ::write(fd, line, static_cast<std::size_t>(length)) < 0) {
        // Nothing to do: the soak sees the line missing.
    }
    ::close(fd);
}

void* Watch(void*)
{
    const struct timespec step = {0, 100 * 1000 * 1000};
    for (int tick = 0;; ++tick) {
        ::nanosleep(&step, nullptr);
        if (tick % 10 == 0)
            LookAtFloors(::mallinfo2());
        if (::access(requestPath, F_OK) == 0) {
            ::unlink(requestPath);
            WriteSample();
        }
    }
    return nullptr;
}

__attribute__((constructor)) void StartSampler()
{
    const char* program = std::getenv("TARN_MALLOC_SAMPLER_PROGRAM");
    if (std::strcmp(program_invocation_short_name, program != nullptr ? program : "tarn_logger") != 0)
        return;
    const char* path = std::getenv("TARN_MALLOC_SAMPLER_FILE");
    if (path == nullptr || *path == '\0' || std::strlen(path) + sizeof ".request" > kPathSize)
        return;
    std::snprintf(outputPath, sizeof outputPath, "%s", path);
    // Here rather than in the thread: a failed look-up allocates its message.
    sqliteMemoryUsed = reinterpret_cast<MemoryUsed>(::dlsym(RTLD_DEFAULT, "sqlite3_memory_used"));
    std::snprintf(requestPath, sizeof requestPath, "%s.request", path);
    char infoPath[kPathSize + 8];
    std::snprintf(infoPath, sizeof infoPath, "%s.info", path);
    infoFile = std::fopen(infoPath, "w+e");
    if (infoFile != nullptr)
        std::setvbuf(infoFile, infoBuffer, _IOFBF, sizeof infoBuffer);
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, &Watch, nullptr) == 0)
        ::pthread_detach(thread);
}

} // namespace
