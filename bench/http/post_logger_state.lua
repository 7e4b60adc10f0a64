-- wrk: every request POSTs one GetLoggerStateForLogger command request, the
-- body of the file TARN_HTTP_BENCH_POST_BODY names (the bench server's too).
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
local file = assert(io.open(os.getenv("TARN_HTTP_BENCH_POST_BODY"), "rb"))
wrk.body = file:read("*a")
file:close()
