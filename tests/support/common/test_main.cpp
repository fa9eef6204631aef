// The main of every test executable. Besides running GoogleTest it notices which
// test suites start threads, so the ThreadSanitizer stage of CI can run exactly
// those suites (and every one of them) without anyone keeping a list by hand.
//
// pthread_create is defined here, in the executable, so that every call to it,
// also the ones std::thread makes from inside libstdc++, comes here first and is
// counted; it then goes on to the sanitizer runtime's interceptor in sanitizer
// builds and to libc's definition otherwise.
//
// When VEXA_THREADED_SUITES names a file, each suite that started at least one
// thread between its start and its end appends one line to it: the name of the
// test executable, a space, and the suite's name.
// Lines are written with one O_APPEND write each, so test processes that ctest
// runs side by side can share the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::atomic<unsigned long> g_threads_started{0};

using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

// clang links the sanitizer runtimes into the executable itself, so their
// pthread_create interceptor is not "next" in lookup order after this file:
// it is found by its own name. Starting threads past it would leave them
// unknown to the sanitizer (ThreadSanitizer crashes on their first access,
// LeakSanitizer cannot see their stacks). GCC's runtimes are shared
// libraries, where RTLD_NEXT finds the interceptor.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

namespace {

PthreadCreate nextPthreadCreate() {
  static PthreadCreate next = __interceptor_pthread_create != nullptr
                                  ? &__interceptor_pthread_create
                                  : reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
  return next;
}

class ThreadedSuiteRecorder : public testing::EmptyTestEventListener {
 public:
  explicit ThreadedSuiteRecorder(std::string path) : path_(std::move(path)) {}

  void OnTestSuiteStart(const testing::TestSuite&) override {
    at_start_ = g_threads_started.load(std::memory_order_relaxed);
  }

  void OnTestSuiteEnd(const testing::TestSuite& suite) override {
    if (g_threads_started.load(std::memory_order_relaxed) == at_start_) return;
    std::string line = std::string(program_invocation_short_name) + " " + suite.name() + "\n";
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
  }

 private:
  std::string path_;
  unsigned long at_start_ = 0;
};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) {
  PthreadCreate next = nextPthreadCreate();
  if (next == nullptr) return EAGAIN;
  g_threads_started.fetch_add(1, std::memory_order_relaxed);
  return next(thread, attr, start, arg);
}

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (const char* path = std::getenv("VEXA_THREADED_SUITES"); path != nullptr && *path != '\0') {
    testing::UnitTest::GetInstance()->listeners().Append(new ThreadedSuiteRecorder(path));
  }
  return RUN_ALL_TESTS();
}
