-- wrk: every request POSTs one GetLoggerStateForLogger command request.
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
wrk.body = '<?xml version="1.0" encoding="UTF-8"?><commandRequest id="1">' ..
           '<command>GetLoggerStateForLogger</command></commandRequest>'
