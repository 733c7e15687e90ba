"""Debian's nginx as the benchmarks' peer: serves a folder on a free loopback port with 4
workers (the server's 4 I/O threads), sendfile on and no access log."""
import shutil
import subprocess
import sys
import time

import requests

from conftest import free_port

NGINX_CONF = """
worker_processes 4;
daemon off;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 5s;
    keepalive_requests 1000000;
    types {{ text/css css; }}
    client_body_temp_path {root}/tmp;
    proxy_temp_path {root}/tmp;
    fastcgi_temp_path {root}/tmp;
    uwsgi_temp_path {root}/tmp;
    scgi_temp_path {root}/tmp;
    server {{
        listen 127.0.0.1:{port};
        root {www};
    }}
}}
"""


def start_nginx(root, www, path):
    """nginx in `root` (made here) serving `www`; answers the process and its URL once `path`
    is served."""
    # Workers started by root run as nobody, who must be able to read the files.
    for folder in (root.parent, www):
        folder.chmod(0o755)
    root.mkdir(exist_ok=True)
    (root / "tmp").mkdir()
    port = free_port()
    conf = root / "nginx.conf"
    conf.write_text(NGINX_CONF.format(root=root, www=www, port=port))
    proc = subprocess.Popen([shutil.which("nginx") or "/usr/sbin/nginx", "-c", str(conf)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    url = f"http://127.0.0.1:{port}"
    for _ in range(100):
        try:
            if requests.head(url + path, timeout=1).status_code == 200:
                return proc, url
        except requests.ConnectionError:
            pass
        time.sleep(0.05)
    proc.kill()
    sys.exit("nginx did not start: " + proc.stderr.read().decode())
