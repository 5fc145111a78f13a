// The manifest's constant values and the thread that assembles them.
// Minimal version for the desktop shell; the manifest module replaces it whole.
#include "manifest.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace manifest {
namespace {

constexpr std::size_t stack_size = 8 * 1024 * 1024;

Manifest assemble() {
    return Manifest{
        .product_name = "Quorvel",
        .identifier = "quorvel.desktop",
        .version = "0.1.0",
        .main_window = {.label = "main", .url = "index.html", .title = "Quorvel — Verrant",
                        .width = 1440, .height = 1000, .min_width = 900, .min_height = 650},
        .user_agent = "Quorvel Desktop/0.1 (+https://quorvel.example)",
    };
}

struct Job {
    Manifest result;
    bool ok = false;
};

void* build(void* arg) {
    auto* job = static_cast<Job*>(arg);
    try {
        job->result = assemble();
        job->ok = true;
    } catch (const std::exception&) {
        job->ok = false;
    }
    return nullptr;
}

}  // namespace

Manifest build_on_thread() {
    Job job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    int started = pthread_create(&thread, &attributes, build, &job);
    pthread_attr_destroy(&attributes);
    if (started != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        std::abort();
    }
    pthread_join(thread, nullptr);
    if (!job.ok) {
        std::fprintf(stderr, "The generated application context failed during its creation.\n");
        std::exit(101);
    }
    return job.result;
}

}  // namespace manifest
