"""A SIGINT or SIGTERM the moment the server says it has started ends it with exit code 0: the
handling is in place before the line is printed."""
import os
import signal
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

from conftest import BIN, free_port

TRIES = 30
LANES = 5  # data directories, each started in turn; the lanes run side by side


def start_and_signal(data_dir, sig):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TBN_")}
    env.update(TBN_DATA_DIR=str(data_dir), TBN_SECRET_KEY="stop-signal-test")
    proc = subprocess.Popen([str(BIN), "--host", "127.0.0.1", "--port", str(free_port())],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    try:
        for line in proc.stdout:
            if line.startswith(b"Server started"):
                proc.send_signal(sig)
                break
        else:
            return f"ended before it started: {proc.wait()}"
        proc.communicate(timeout=30)  # read on: a closed pipe would end it on its next line
        return proc.returncode
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_a_signal_right_at_server_started_exits_0(tmp_path, sig):
    tries = TRIES if sig == signal.SIGINT else LANES

    def lane(index):
        data_dir = tmp_path / f"lane{index}"
        return [start_and_signal(data_dir, sig) for _ in range(tries // LANES)]

    with ThreadPoolExecutor(LANES) as pool:
        codes = [code for lane_codes in pool.map(lane, range(LANES)) for code in lane_codes]
    assert len(codes) == tries // LANES * LANES
    assert codes == [0] * len(codes)
