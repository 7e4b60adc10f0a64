#pragma once

namespace tarn {

// Tells whether the client of a connection whose request waits for its
// answer is gone: it reset the connection, or closed it. An input that ended
// may be a half-close, after which the client still reads: a closed socket
// answers a write with a reset, so an HTTP/1.1 client is sent "100 Continue"
// (which it must take before any answer, one or more) to tell the two
// apart. An HTTP/1.0 client must not be sent one: it counts as one that
// reads. Without the server's lock, on a descriptor of the connection that
// no other thread writes to meanwhile; waits at most about a second.
class ClientProbe
{
public:
    // `ended` tells that the input was seen to end before, and is set when
    // it has; with it set the client counts as one that reads unless asked
    // `again`, when it is sent one more "100 Continue".
    static bool Gone(int fd, bool http11, bool& ended, bool again);
};

} // namespace tarn
