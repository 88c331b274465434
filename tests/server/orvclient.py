"""A client of the render server for the tests, on Python's http.client.

orvclient.py PORT TARGET [FILE [CONTENT-TYPE]]
  GET TARGET, or with FILE a POST of TARGET whose multipart body carries FILE as the part
  "payload" (typed audio/wav unless given). Writes the status code and a line feed, then the
  reply's body as it came.
"""
import http.client
import sys


def main():
    port, target = int(sys.argv[1]), sys.argv[2]
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    if len(sys.argv) > 3:
        with open(sys.argv[3], "rb") as f:
            payload = f.read()
        kind = sys.argv[4] if len(sys.argv) > 4 else "audio/wav"
        boundary = "orvclientboundary7MA4YWxkTrZu0gW"
        body = (("--%s\r\nContent-Disposition: form-data; name=\"payload\"; filename=\"upload.wav\"\r\n"
                 "Content-Type: %s\r\n\r\n") % (boundary, kind)).encode() + payload + \
            ("\r\n--%s--\r\n" % boundary).encode()
        connection.request("POST", target, body,
                           {"Content-Type": "multipart/form-data; boundary=" + boundary})
    else:
        connection.request("GET", target)
    reply = connection.getresponse()
    data = reply.read()
    sys.stdout.buffer.write(b"%d\n" % reply.status + data)


main()
