"""The app's administration of roles: the list with member counts, one role, creation with a
trimmed unique name, updates that keep what they do not name, and deletion with the grants."""
import pytest

from app_admin_calls import call, users  # noqa: F401 (fixtures)

NOT_FOUND = (404, {"detail": "Role not found"})
LIST_KEYS = ["id", "name", "display_name", "description", "is_system", "permission_count",
             "user_count"]


def stored(db, role_id):
    return db.execute("SELECT name, display_name, description, permissions, is_system FROM roles "
                      "WHERE id=?", (role_id,)).fetchone()


def create(call, **body):
    status, answer = call("POST", "/api/admin/roles", body)
    assert status == 200 and list(answer) == ["success", "id"] and answer["success"] is True
    return answer["id"]


def test_the_list_counts_members_and_permissions(call, db):
    status, roles = call("GET", "/api/admin/roles")
    assert status == 200 and all(list(role) == LIST_KEYS for role in roles)
    assert [r["id"] for r in roles] == sorted(r["id"] for r in roles)
    by_name = {r["name"]: r for r in roles}
    members = dict(db.execute("SELECT r.name, COUNT(u.id) FROM roles r LEFT JOIN users u "
                              "ON u.role_id=r.id GROUP BY r.id").fetchall())
    assert {name: r["user_count"] for name, r in by_name.items()} == members
    assert by_name["viewer"] == {
        "id": by_name["viewer"]["id"], "name": "viewer", "display_name": "Viewer",
        "description": "System initialized role", "is_system": True, "permission_count": 4,
        "user_count": members["viewer"]}
    assert [r["name"] for r in roles if r["is_system"]] == ["admin", "operator", "viewer"]


def test_one_role_in_detail(call, db):
    role_id = create(call, name="clerk", display_name="Clerk", description="Files things",
                     permissions=["dataset:view", "report:view"])
    assert call("GET", f"/api/admin/roles/{role_id}") == (200, {
        "id": role_id, "name": "clerk", "display_name": "Clerk", "description": "Files things",
        "is_system": False, "permissions": ["dataset:view", "report:view"]})
    assert stored(db, role_id) == ("clerk", "Clerk", "Files things",
                                   '["dataset:view","report:view"]', 0)
    assert call("GET", "/api/admin/roles/999999") == NOT_FOUND


@pytest.mark.parametrize("permissions,stored_text", [
    ('{"a": 1}', '{"a": 1}'), ("not json", "not json"), ('["a", 3]', '["a", 3]'), (None, None),
])
def test_permissions_that_are_no_list_of_texts_read_as_none(call, db, permissions, stored_text):
    role_id = create(call, name=f"odd {permissions}")
    db.execute("UPDATE roles SET permissions=? WHERE id=?", (permissions, role_id))
    assert call("GET", f"/api/admin/roles/{role_id}")[1]["permissions"] == []
    listed = [r for r in call("GET", "/api/admin/roles")[1] if r["id"] == role_id]
    assert listed[0]["permission_count"] == 0
    assert stored(db, role_id)[3] == stored_text


def test_creation_trims_the_name_and_keeps_it_unique(call, db):
    role_id = create(call, name="  auditor\u3000", display_name=7, permissions="x")
    # A permission list given as text is stored as its JSON text and reads as no permissions.
    assert stored(db, role_id) == ("auditor", "", "", '"x"', 0)
    assert call("GET", f"/api/admin/roles/{role_id}")[1]["permissions"] == []
    for name in ("auditor", " auditor "):
        assert call("POST", "/api/admin/roles", {"name": name}) == \
            (400, {"detail": "Role name already exists"})
    # Names differ by case.
    create(call, name="Auditor")


@pytest.mark.parametrize("body", [{}, {"name": "   "}, {"name": 5}, {"name": None}, [1]])
def test_a_role_needs_a_name(call, db, body):
    before = db.execute("SELECT COUNT(*) FROM roles").fetchone()[0]
    assert call("POST", "/api/admin/roles", body) == (400, {"detail": "Role name cannot be empty"})
    assert db.execute("SELECT COUNT(*) FROM roles").fetchone()[0] == before


def test_creation_without_permissions_or_with_null_stores_the_default(call, db):
    for name, body in (("bare", {}), ("nulls", {"permissions": None, "display_name": None})):
        role_id = create(call, name=name, **body)
        assert stored(db, role_id) == (name, "", "", "[]", 0)


@pytest.mark.parametrize("body,expected", [
    ({}, ("Old", "Before", '["a"]')),
    ({"description": "After"}, ("Old", "After", '["a"]')),
    ({"display_name": None, "description": None, "permissions": None}, ("Old", "Before", '["a"]')),
    ({"display_name": 12}, ("12", "Before", '["a"]')),
    ({"display_name": True, "permissions": []}, ("True", "Before", "[]")),
    ({"display_name": {"k": [1]}}, ('{"k":[1]}', "Before", '["a"]')),
    ({"permissions": ["b", "c"], "name": "renamed", "is_system": 1},
     ("Old", "Before", '["b","c"]')),
])
def test_an_update_changes_only_what_it_names(call, db, body, expected):
    role_id = create(call, name=f"upd {len(body)} {abs(hash(str(body)))}", display_name="Old",
                     description="Before", permissions=["a"])
    assert call("PUT", f"/api/admin/roles/{role_id}", body) == (200, {"success": True})
    name, *rest, is_system = stored(db, role_id)
    assert tuple(rest) == expected and name.startswith("upd ") and is_system == 0


def test_system_roles_can_be_edited_and_unknown_ones_not(call, db):
    viewer = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    assert call("PUT", f"/api/admin/roles/{viewer}", {"description": "Reads"}) == \
        (200, {"success": True})
    assert stored(db, viewer)[2] == "Reads" and stored(db, viewer)[4] == 1
    assert call("PUT", "/api/admin/roles/999999", {}) == NOT_FOUND


def test_deletion_refusals_change_nothing(call, db):
    for name in ("admin", "operator", "viewer"):
        role_id = db.execute("SELECT id FROM roles WHERE name=?", (name,)).fetchone()[0]
        assert call("DELETE", f"/api/admin/roles/{role_id}") == \
            (400, {"detail": "Built-in system role cannot be deleted"})
    busy = create(call, name="busy")
    db.execute("INSERT INTO users(username, role_id) VALUES ('m1', ?), ('m2', ?)", (busy, busy))
    assert call("DELETE", f"/api/admin/roles/{busy}") == \
        (400, {"detail": "This role still has 2 users. Reassign them first."})
    assert stored(db, busy) is not None
    assert call("DELETE", "/api/admin/roles/999999") == NOT_FOUND


def test_deletion_takes_the_grants_with_the_role(call, db):
    role_id = create(call, name="granted")
    db.execute("INSERT INTO report_templates(name, file_name, file_path) VALUES ('g', 'g.txt', '/x')")
    template = db.execute("SELECT MAX(id) FROM report_templates").fetchone()[0]
    db.execute("INSERT INTO role_reports(role_id, report_id) VALUES (?, ?)", (role_id, template))
    grants = "SELECT COUNT(*) FROM role_reports WHERE role_id=?"
    # A deletion that fails part-way keeps the grants with the role.
    db.execute("CREATE TRIGGER keep_role BEFORE DELETE ON roles BEGIN "
               "SELECT RAISE(ABORT, 'refused'); END")
    try:
        assert call("DELETE", f"/api/admin/roles/{role_id}")[0] == 500
    finally:
        db.execute("DROP TRIGGER keep_role")
    assert db.execute(grants, (role_id,)).fetchone() == (1,)
    assert call("DELETE", f"/api/admin/roles/{role_id}") == (200, {"success": True})
    assert stored(db, role_id) is None
    assert db.execute(grants, (role_id,)).fetchone() == (0,)


def test_a_refused_caller_changes_nothing(call, db):
    role_id = create(call, name="guarded", display_name="G")
    for method, path, body in [("POST", "/api/admin/roles", {"name": "sneaky"}),
                               ("PUT", f"/api/admin/roles/{role_id}", {"display_name": "H"}),
                               ("DELETE", f"/api/admin/roles/{role_id}", None)]:
        assert call(method, path, body, who="viewer") == \
            (403, {"detail": "Insufficient permissions"})
    assert stored(db, role_id)[:2] == ("guarded", "G")
    assert db.execute("SELECT COUNT(*) FROM roles WHERE name='sneaky'").fetchone() == (0,)
