#pragma once

namespace tarn {

// Told by an ECHONET access request when it has run every device of its
// channel.
class EchonetAccessRequestCallback
{
public:
    EchonetAccessRequestCallback() = default;
    virtual ~EchonetAccessRequestCallback() = default;

    virtual void OnResponse() {}
};

} // namespace tarn
