#pragma once

/*
 * The box's cloud messaging library: one request-and-reply exchange of an
 * XML document with the cloud service. For each exchange the caller calls
 * initialize, then setup, dataSend and destroy; every int result is 0 on
 * success. The box's own library replaces the stand-in at link time.
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Readies the library for one exchange. When it fails, call nothing else. */
int initialize(void);

/* Sets up the link (mode is always 0). destroy follows whatever it returns. */
int setup(int mode);

/*
 * Sends the NUL-terminated request document to the NUL-terminated URL (kind
 * is always 1) and writes the reply document into reply, a buffer of 65536
 * bytes, as a NUL-terminated text.
 */
int dataSend(int kind, const char* url, const char* request, char* reply);

/* Ends the library's use for this exchange; called once after setup. */
void destroy(void);

#ifdef __cplusplus
}
#endif
