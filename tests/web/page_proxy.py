#!/usr/bin/env python3
"""page_proxy.py - the HTTP proxy a browser without a console protocol
(WebKitGTK under WebDriver classic) loads the test's pages through.

    page_proxy.py PORT_FILE

Listens on a free loopback port, written to PORT_FILE. Every request goes to
127.0.0.1, whatever host it names, so that an address that is not localhost
(http://vrom.test:PORT/) reaches the test's own server as a page that is not
a secure context. Into each HTML page it inserts, first in its head, a
script that keeps the page's console errors, uncaught exceptions, rejected
promises and resources that failed to load in window.vromTestErrors, which
the driver reads, as the other browsers' protocols report them. The page's
own code is passed on unchanged.
"""
import http.client, http.server, sys, urllib.parse

CATCHER = b"""<script>
(() => {
  const errors = window.vromTestErrors = [];
  const text = (v) => (v instanceof Error ? v.name + ': ' + v.message : String(v));
  const error = console.error.bind(console);
  console.error = (...args) => { errors.push('console: ' + args.map(text).join(' ')); error(...args); };
  addEventListener('error', (e) => {
    if (e instanceof ErrorEvent) errors.push('exception: ' + e.message + ' ' + e.filename + ':' + e.lineno);
    else if (e.target && (e.target.src || e.target.href)) errors.push('load: ' + (e.target.src || e.target.href));
  }, true);
  addEventListener('unhandledrejection', (e) => errors.push('exception: unhandled rejection: ' + text(e.reason)));
})();
</script>"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if not url.port:
            self.send_error(400, 'the proxy passes on http://HOST:PORT/ only')
            return
        upstream = http.client.HTTPConnection('127.0.0.1', url.port, timeout=60)
        path = url.path + ('?' + url.query if url.query else '')
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ('proxy-connection', 'connection')}
        try:
            upstream.request('GET', path or '/', headers=headers)
            response = upstream.getresponse()
            body = response.read()
        except OSError as e:
            self.send_error(502, f'127.0.0.1:{url.port}: {e}')
            return
        if response.getheader('Content-Type', '').startswith('text/html'):
            head = body.find(b'<head>')
            at = head + len(b'<head>') if head >= 0 else 0
            body = body[:at] + CATCHER + body[at:]
        self.send_response(response.status, response.reason)
        for name, value in response.getheaders():
            if name.lower() not in ('content-length', 'connection', 'transfer-encoding', 'keep-alive'):
                self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write('page_proxy: ' + (format % args) + '\n')


def main():
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    with open(sys.argv[1], 'w') as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == '__main__':
    main()
