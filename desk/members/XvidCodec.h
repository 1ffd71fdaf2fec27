#pragma once
// The MPEG-4 codec the camera window prepares when its preview starts: the
// library initialised once, one encoder and one decoder of 320x240. No frame
// is passed to them; both handles are released with the object (the preview
// may start many times in one desk session).
#include <stdexcept>

class XvidCodec {
public:
    XvidCodec();  // throws std::runtime_error when a call fails
    ~XvidCodec();
    XvidCodec(const XvidCodec&) = delete;
    XvidCodec& operator=(const XvidCodec&) = delete;

    bool hasEncoder() const { return m_encoder != nullptr; }
    bool hasDecoder() const { return m_decoder != nullptr; }

private:
    void* m_encoder = nullptr;
    void* m_decoder = nullptr;
};
