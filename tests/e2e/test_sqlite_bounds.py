"""SQLite runs inside the server's process: a data-source query there is bounded in the size of
its values, stopped when its preview times out, and only so many previews run at once."""
import os
import sqlite3
import threading
import time

from test_datasets import create_dataset, preview, set_setting
from test_datasources import create_source, detail, make_sqlite_file, site_fixture

site = site_fixture("sqlite_bounds")

HEAVY = "SELECT length(upper(hex(randomblob(250000000)))) AS n"
ENDLESS = ("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
           "SELECT count(*) AS n FROM c")
# What the heavy previews may add to the server's peak: without the length bound one alone
# takes well over a gigabyte.
PEAK_GROWTH_MB = 256
MOST_PREVIEWS = 8


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def side_by_side(count, call):
    answers = []
    lock = threading.Lock()

    def one():
        r = call()
        with lock:
            answers.append(r)
    threads = [threading.Thread(target=one) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return answers


def previews_side_by_side(pairs):
    """The answers of a preview of each (client, dataset) pair, sent all at once."""
    turns = iter(pairs)
    turn_lock = threading.Lock()

    def one():
        with turn_lock:
            client, record = next(turns)
        return preview(client, record)
    return side_by_side(len(pairs), one)


def own_datasets(clients, path, sql):
    """A dataset of each client's own on the file, by client id."""
    return {client.id: create_dataset(client, create_source(client, name="own", file_path=path),
                                      query_sql=sql) for client in clients}


def timed_out_preview(site, source, sql):
    """Previews `sql` on `source` with the shortest wait; it must time out."""
    record = create_dataset(site.alice, source, query_sql=sql)
    set_setting(site, "preview_timeout", "0")  # read as the shortest wait, 1 s
    try:
        r = preview(site.alice, record)
    finally:
        set_setting(site, "preview_timeout", "120")
    assert r.status_code == 504, r.text
    assert detail(r) == ("Query timeout (exceeded 1 seconds). Increase the timeout or optimize "
                         "the SQL.")


def test_heavy_values_are_refused_and_the_peak_stays_bounded(site, tmp_path):
    source = create_source(site.alice, name="heavy-sqlite",
                           file_path=make_sqlite_file(tmp_path / "heavy.db"))
    record = create_dataset(site.alice, source, query_sql=HEAVY)
    # Three callers, as one runs at most two previews at once.
    others = own_datasets([site.bob, site.admin], source["file_path"], HEAVY)
    pid = site.srv.proc.pid
    before = peak_mb(pid)
    for pairs in ([(site.alice, record)],
                  [(site.alice, record), (site.bob, others[site.bob.id]),
                   (site.admin, others[site.admin.id])]):
        count = len(pairs)
        answers = previews_side_by_side(pairs)
        assert [r.status_code for r in answers] == [400] * count
        assert {detail(r) for r in answers} == {
            "Query execution failed: string or blob too big: a value of a data-source query may "
            "hold at most 32 MiB"}
    assert peak_mb(pid) - before < PEAK_GROWTH_MB, (before, peak_mb(pid))
    assert preview(site.alice, create_dataset(
        site.alice, source, query_sql="SELECT count(*) AS n FROM items")).status_code == 200


def test_a_timed_out_preview_stops_its_statement(site, tmp_path):
    source = create_source(site.alice, name="endless-sqlite",
                           file_path=make_sqlite_file(tmp_path / "endless.db"))
    timed_out_preview(site, source, ENDLESS)
    pid = site.srv.proc.pid
    time.sleep(0.3)  # the stop lands within milliseconds
    spent = cpu_seconds(pid)
    time.sleep(2)
    # A query left running would use a processor the whole time.
    assert cpu_seconds(pid) - spent < 0.5


def test_previews_past_the_most_at_once_are_refused(site, tmp_path):
    path = make_sqlite_file(tmp_path / "locked.db")
    # Each caller runs his share of two, so that the server's whole number is what refuses.
    callers = [site.admin, site.alice, site.bob, site.sign_up("carl", "operator"),
               site.sign_up("dora", "operator")]
    records = own_datasets(callers, path, "SELECT count(*) AS n FROM items")
    holder = sqlite3.connect(path, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    set_setting(site, "preview_timeout", "2")
    try:
        answers = previews_side_by_side([(client, records[client.id]) for client in callers] * 2)
    finally:
        holder.execute("ROLLBACK")
        holder.close()
        set_setting(site, "preview_timeout", "120")
    statuses = sorted(r.status_code for r in answers)
    assert statuses == [400] * 2 + [504] * MOST_PREVIEWS, statuses
    refused = {detail(r) for r in answers if r.status_code == 400}
    assert refused == {f"Query execution failed: {MOST_PREVIEWS} data previews are running "
                       "already, the most the server runs at once; try again when one has "
                       "finished"}
    # The stopped statements give their places back within moments.
    deadline = time.monotonic() + 10
    while (r := preview(site.alice, records[site.alice.id])).status_code != 200:
        assert time.monotonic() < deadline, r.text
        time.sleep(0.05)
    assert r.json()["data"]["rows"] == [{"n": 3}]
