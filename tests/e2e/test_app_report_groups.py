"""Report groups: creation, renaming, reordering and deletion, and who may change them."""
import pytest

from report_setup import account, info

OK = (200, {"success": True})
GROUP_NOT_FOUND = (404, {"detail": "Group not found"})


@pytest.fixture(scope="module")
def users(srv, db):
    return {"admin": account(srv, db, "admin"), "op": account(srv, db, "op", "operator"),
            "viewer": account(srv, db, "viewer", "viewer")}


def groups(db):
    return db.execute("SELECT id, name, sort_order FROM report_groups ORDER BY id").fetchall()


def new_group(srv, db, user, body):
    assert info(srv.post("/api/report_groups", headers=user["headers"], json=body)) == OK
    return db.execute("SELECT id, name, sort_order FROM report_groups ORDER BY id DESC LIMIT 1"
                      ).fetchone()


def add_template(db, name, group_id):
    db.execute("INSERT INTO report_templates(name, file_name, file_path, group_id) "
               "VALUES (?, 'x.xlsx', '/nowhere/x.xlsx', ?)", (name, group_id))
    return db.execute("SELECT last_insert_rowid()").fetchone()[0]


@pytest.mark.parametrize("body,name,sort_order", [
    ({"name": "Sales"}, "Sales", 0),
    ({"name": 5, "sort_order": "3"}, "", 0),
    ({"sort_order": -2}, "", -2),
    ({"name": "Big", "sort_order": 1.5}, "Big", 0),
    ({"name": "Huge", "sort_order": 2 ** 63}, "Huge", 0),
    ([1, 2], "", 0),
])
def test_create_reads_members_of_the_wrong_kind_as_their_defaults(srv, db, users, body, name,
                                                                  sort_order):
    assert new_group(srv, db, users["op"], body)[1:] == (name, sort_order)


def test_update_writes_both_columns(srv, db, users):
    gid = new_group(srv, db, users["op"], {"name": "Old", "sort_order": 4})[0]
    path = f"/api/report_groups/{gid}"
    assert info(srv.put(path, headers=users["op"]["headers"], json={"name": "New"})) == OK
    assert db.execute("SELECT name, sort_order FROM report_groups WHERE id=?", (gid,)).fetchone() \
        == ("New", 0)
    # The same values again are still a success.
    assert info(srv.put(path, headers=users["op"]["headers"], json={"name": "New"})) == OK
    r = srv.put("/api/report_groups/999999", headers=users["op"]["headers"], json={"name": "x"})
    assert info(r) == GROUP_NOT_FOUND


def test_delete_ungroups_the_templates_of_the_group(srv, db, users):
    gid = new_group(srv, db, users["op"], {"name": "Doomed"})[0]
    kept = new_group(srv, db, users["op"], {"name": "Kept"})[0]
    doomed_templates = [add_template(db, f"t{i}", gid) for i in range(3)]
    other = add_template(db, "other", kept)
    assert info(srv.delete(f"/api/report_groups/{gid}", headers=users["op"]["headers"])) == OK
    assert db.execute("SELECT COUNT(*) FROM report_groups WHERE id=?", (gid,)).fetchone() == (0,)
    marks = ",".join("?" * len(doomed_templates))
    assert db.execute(f"SELECT DISTINCT group_id FROM report_templates WHERE id IN ({marks})",
                      doomed_templates).fetchall() == [(0,)]
    assert db.execute("SELECT group_id FROM report_templates WHERE id=?", (other,)).fetchone() \
        == (kept,)
    r = srv.delete(f"/api/report_groups/{gid}", headers=users["op"]["headers"])
    assert info(r) == GROUP_NOT_FOUND


def test_reorder_gives_each_listed_group_its_position(srv, db, users):
    a, b, c = (new_group(srv, db, users["op"], {"name": n, "sort_order": 50})[0]
               for n in ("ra", "rb", "rc"))
    r = srv.put("/api/report_groups/reorder", headers=users["op"]["headers"],
                json={"ids": [c, "x", a, 999999, None]})
    assert info(r) == OK
    orders = dict(db.execute("SELECT id, sort_order FROM report_groups WHERE id IN (?,?,?)",
                             (a, b, c)))
    # A skipped element keeps its place; a group left out keeps its position.
    assert orders == {c: 0, a: 2, b: 50}
    for body in ({"ids": []}, {}, {"ids": "1,2"}):
        before = groups(db)
        r = srv.put("/api/report_groups/reorder", headers=users["op"]["headers"], json=body)
        assert info(r) == OK and groups(db) == before


def test_a_reorder_that_fails_part_way_changes_nothing(srv, db, users):
    a, b = (new_group(srv, db, users["op"], {"name": n, "sort_order": 7})[0] for n in ("fa", "fb"))
    db.execute(f"CREATE TRIGGER refuse_b BEFORE UPDATE ON report_groups WHEN NEW.id={b} "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        before = groups(db)
        r = srv.put("/api/report_groups/reorder", headers=users["op"]["headers"],
                    json={"ids": [a, b]})
        assert info(r) == (500, {"detail": "Internal server error, please try again later"})
        assert groups(db) == before
    finally:
        db.execute("DROP TRIGGER refuse_b")


def test_a_group_delete_that_fails_keeps_the_group_and_its_templates(srv, db, users):
    gid = new_group(srv, db, users["op"], {"name": "Sticky"})[0]
    tid = add_template(db, "sticky", gid)
    db.execute("CREATE TRIGGER refuse_ungroup BEFORE UPDATE ON report_templates "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        r = srv.delete(f"/api/report_groups/{gid}", headers=users["op"]["headers"])
        assert r.status_code == 500
        assert db.execute("SELECT COUNT(*) FROM report_groups WHERE id=?", (gid,)).fetchone() == (1,)
        assert db.execute("SELECT group_id FROM report_templates WHERE id=?", (tid,)).fetchone() \
            == (gid,)
    finally:
        db.execute("DROP TRIGGER refuse_ungroup")


def test_changing_groups_needs_the_template_permission(srv, db, users):
    gid = new_group(srv, db, users["admin"], {"name": "Guarded"})[0]
    before = groups(db)
    headers = users["viewer"]["headers"]
    for r in (srv.post("/api/report_groups", headers=headers, json={"name": "v"}),
              srv.put(f"/api/report_groups/{gid}", headers=headers, json={"name": "v"}),
              srv.put("/api/report_groups/reorder", headers=headers, json={"ids": [gid]}),
              srv.delete(f"/api/report_groups/{gid}", headers=headers)):
        assert info(r) == (403, {"detail": "Insufficient permissions"})
    assert groups(db) == before
    assert srv.post("/api/report_groups", json={"name": "v"}).status_code == 401
