// Built with AddressSanitizer: preparing and releasing the camera's codec many
// times leaks nothing (LeakSanitizer fails the run otherwise).
#include "XvidCodec.h"

#include <cstdio>

int main()
{
    for (int i = 0; i < 50; ++i) {
        XvidCodec codec;
        if (!codec.hasEncoder() || !codec.hasDecoder()) {
            std::fprintf(stderr, "codec handles missing\n");
            return 2;
        }
    }
    std::puts("codec prepared and released 50 times");
    return 0;
}
