/*
 * Sets up the Xvid library and holds one encoder and one decoder handle for the life of the
 * object. The constructor runs the global initialisation first, then creates the encoder and the
 * decoder; the destructor releases both.
 */
#include "XvidCodec.h"

#include <xvid.h>

#include <mutex>
#include <string>

namespace {

constexpr int kVersion = XVID_MAKE_VERSION(1, 1, 0);
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kProfileLevel = 0xF4; // Advanced Simple profile, level 4

void initialiseOnce()
{
    static std::once_flag once;
    static int result = 0;
    // The result is static, so if the single initialisation fails, each later constructor throws
    // the same error instead of using the library.
    std::call_once(once, [] {
        xvid_gbl_init_t init{};
        init.version = kVersion;
        result = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
    if (result < 0)
        throw std::runtime_error("xvid_global failed: " + std::to_string(result));
}

} // namespace

XvidCodec::XvidCodec()
{
    initialiseOnce();

    xvid_enc_create_t enc{};
    enc.version = kVersion;
    enc.profile = kProfileLevel;
    enc.width = kWidth;
    enc.height = kHeight;
    // The frame rate is fbase / fincr, here 25 / 1 = 25 frames per second.
    enc.fincr = 1;
    enc.fbase = 25;
    const int e = xvid_encore(nullptr, XVID_ENC_CREATE, &enc, nullptr);
    if (e < 0)
        throw std::runtime_error("xvid encoder failed: " + std::to_string(e));
    m_encoder = enc.handle;

    xvid_dec_create_t dec{};
    dec.version = kVersion;
    dec.width = kWidth;
    dec.height = kHeight;
    const int d = xvid_decore(nullptr, XVID_DEC_CREATE, &dec, nullptr);
    if (d < 0) {
        // The destructor does not run when a constructor throws, so the encoder made above must be
        // released here or it would leak.
        xvid_encore(m_encoder, XVID_ENC_DESTROY, nullptr, nullptr);
        m_encoder = nullptr;
        throw std::runtime_error("xvid decoder failed: " + std::to_string(d));
    }
    m_decoder = dec.handle;
}

XvidCodec::~XvidCodec()
{
    if (m_decoder)
        xvid_decore(m_decoder, XVID_DEC_DESTROY, nullptr, nullptr);
    if (m_encoder)
        xvid_encore(m_encoder, XVID_ENC_DESTROY, nullptr, nullptr);
}
