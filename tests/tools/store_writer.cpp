// Helper for the store's crash test: keeps saving bursts of keys into one store file and
// prints each counter value once its save has returned. The test kills it at random moments
// and then checks that everything printed is still there.
//
//   store_writer FILE
//
// The store holds "counter" (the last burst), "k0".."k7" (k<i % 8> = i) and "text" (the
// counter as text), so any file that loads must be one consistent burst.
#include "engine/KeyValueStore.h"
#include "engine/Log.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_writer FILE\n");
        return 2;
    }
    eng::Log log(false);
    eng::KeyValueStore store(argv[1], &log);
    store.load();
    std::int32_t i = store.getInt("counter", 0);
    std::printf("start %d\n", i);
    std::fflush(stdout);
    for (;;) {
        ++i;
        store.setInt("k" + std::to_string(i % 8), i);
        store.setString("text", std::to_string(i));
        store.setInt("counter", i);
        if (!store.flush()) return 1;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}
