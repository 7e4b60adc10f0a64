#pragma once

/*
 * What the stand-in of the cloud messaging library adds for tests and demo
 * runs: its result codes and the environment variables it reads at each
 * call. The system itself includes only cloudmsg.h.
 */

#ifdef __cplusplus
extern "C" {
#endif

enum CloudMsgStandInResult {
    CLOUDMSG_OK = 0,
    CLOUDMSG_FAIL_REQUESTED = 1,   /* TARN_CLOUD_FAIL names the call */
    CLOUDMSG_BAD_URL = 2,          /* not an http URL with a host */
    CLOUDMSG_REFUSED = 3,          /* the connection was refused */
    CLOUDMSG_TIMED_OUT = 4,        /* connect, send or receive time-out */
    CLOUDMSG_HTTP_STATUS = 5,      /* the reply's status was not 200 */
    CLOUDMSG_REPLY_TOO_LARGE = 6,  /* more than 65535 bytes */
    CLOUDMSG_NO_REPLY = 7,         /* the peer closed without a reply */
    CLOUDMSG_NETWORK_ERROR = 8,    /* any other transport failure */
    CLOUDMSG_BAD_ARGUMENT = 9      /* a null text or buffer */
};

/* Time-out in milliseconds for connecting, sending and receiving (default 30000). */
#define CLOUDMSG_ENV_TIMEOUT_MS "TARN_CLOUD_TIMEOUT_MS"
/* "initialize", "setup" or "dataSend": that call fails with CLOUDMSG_FAIL_REQUESTED. */
#define CLOUDMSG_ENV_FAIL "TARN_CLOUD_FAIL"
/* A file that gets one line per call: "initialize 0", "setup 0 0",
 * "dataSend 1 <url> <result>", "destroy". */
#define CLOUDMSG_ENV_CALL_LOG "TARN_CLOUD_CALL_LOG"

/* The largest reply written, without its terminating NUL. */
#define CLOUDMSG_MAX_REPLY_BYTES 65535

#ifdef __cplusplus
}
#endif
