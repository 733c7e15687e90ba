"""The role administration of "/api/roles": the permission catalogue, the role list, create,
update and delete, the stored permission texts, and the deletes that users or report grants
still block."""
import json

import pytest

from report_setup import account

ROLE_KEYS = ["id", "name", "display_name", "description", "permissions", "is_system"]
INSUFFICIENT = "Insufficient permissions"
CATALOGUE = {
    "Data Sources": [{"code": "datasource:view", "label": "View Data Sources"},
                     {"code": "datasource:manage", "label": "Manage Data Sources"}],
    "Data Sets": [{"code": "dataset:view", "label": "View Data Sets"},
                  {"code": "dataset:manage", "label": "Manage Data Sets"}],
    "Templates": [{"code": "template:view", "label": "View Templates"},
                  {"code": "template:manage", "label": "Manage Templates"}],
    "Reports": [{"code": "report:view", "label": "View Reports"},
                {"code": "report:run", "label": "Run Reports"}],
    "System": [{"code": "user:manage", "label": "User Management"},
               {"code": "role:manage", "label": "Role Management"}],
}


def detail(r):
    return r.json()["detail"]


@pytest.fixture(scope="module")
def users(srv, db):
    made = {"admin": account(srv, db, "admin"), "vic": account(srv, db, "vic", "viewer")}
    db.execute("INSERT INTO roles(name,display_name,permissions) VALUES "
               "('rolekeeper','Role keeper','[\"role:manage\"]')")
    made["rita"] = account(srv, db, "rita", "rolekeeper")
    return made


class Api:
    def __init__(self, srv, user):
        self.srv, self.headers = srv, user["headers"]

    def call(self, method, path="", **body):
        return getattr(self.srv, method)("/api/roles" + path, headers=self.headers, json=body)


@pytest.fixture(scope="module")
def rita(srv, users):
    return Api(srv, users["rita"])


def stored(db, role_id):
    return db.execute("SELECT name, display_name, description, permissions, is_system FROM roles "
                      "WHERE id=?", (role_id,)).fetchone()


def create(api, **body):
    r = api.call("post", **body)
    assert r.status_code == 200, r.text
    return r.json()["data"]


def test_access(srv, users):
    routes = [("get", "/api/roles/definitions"), ("get", "/api/roles"), ("post", "/api/roles"),
              ("put", "/api/roles/1"), ("delete", "/api/roles/1")]
    for method, path in routes:
        r = getattr(srv, method)(path, json={})
        assert r.status_code == 401 and detail(r) == "No authentication token provided", path
    for method, path in routes[1:]:
        r = getattr(srv, method)(path, json={}, headers=users["vic"]["headers"])
        assert r.status_code == 403 and detail(r) == INSUFFICIENT, path


def test_the_catalogue_for_any_signed_in_user(srv, users):
    for name in ["vic", "admin"]:
        r = srv.get("/api/roles/definitions", headers=users[name]["headers"])
        assert r.status_code == 200 and r.json() == {"data": CATALOGUE}
        assert list(r.json()["data"]) == ["Data Sources", "Data Sets", "Templates", "Reports",
                                          "System"]
        assert all(list(e) == ["code", "label"] for g in r.json()["data"].values() for e in g)


def test_a_role_made_of_the_catalogue_can_hold_every_built_in_permission(srv, rita, db, users):
    r = srv.get("/api/roles/definitions", headers=users["vic"]["headers"])
    codes = [e["code"] for group in r.json()["data"].values() for e in group]
    built_in = {code for (text,) in db.execute("SELECT permissions FROM roles WHERE is_system=1")
                for code in json.loads(text)}
    assert len(codes) == len(set(codes)) == 10 and set(codes) == built_in
    create(rita, name="catalogue", permissions=codes)
    runner = account(srv, db, "runner", "catalogue")["headers"]
    # Past the permission check: the run looks for the template, the alias is written.
    r = srv.post("/api/reports/run", headers=runner, json={"template_id": 99999})
    assert r.status_code == 404 and detail(r) == "Template not found"
    r = srv.post("/api/aliases", headers=runner, json={"name": "cat", "expansion": "a.b"})
    assert r.status_code == 200, r.text


def test_the_list_shows_the_built_in_roles(rita):
    r = rita.call("get")
    assert r.status_code == 200
    roles = r.json()["data"]
    assert [list(role) for role in roles] == [ROLE_KEYS] * len(roles)
    assert [role["name"] for role in roles[:3]] == ["admin", "operator", "viewer"]
    assert roles[2] == {"id": roles[2]["id"], "name": "viewer", "display_name": "Viewer",
                        "description": "System initialized role",
                        "permissions": ["datasource:view", "dataset:view", "template:view",
                                        "report:view"],
                        "is_system": True}


def test_create(rita, db):
    role = create(rita, name="auditor", display_name="Auditor", description="reads",
                  permissions=["dataset:view", "datasource:view"], is_system=True)
    assert role == {"id": role["id"], "name": "auditor", "display_name": "Auditor",
                    "description": "reads", "permissions": ["dataset:view", "datasource:view"],
                    "is_system": False}
    assert stored(db, role["id"]) == ("auditor", "Auditor", "reads",
                                      '["dataset:view","datasource:view"]', 0)
    r = rita.call("post", name="auditor")
    assert r.status_code == 400 and detail(r) == "Role name already exists"
    assert create(rita, name="Auditor")["name"] == "Auditor"


@pytest.mark.parametrize("body,display_name,description,permissions_text,shown", [
    ({"name": "r1"}, "r1", "", "[]", []),
    ({"name": "r2", "display_name": ""}, "", "", "[]", []),
    ({"name": "r3", "permissions": "user:manage"}, "r3", "", '"user:manage"', []),
    ({"name": "r4", "permissions": [1, 2]}, "r4", "", "[1,2]", []),
    ({"name": "r5", "permissions": ["a", {"b": 1}]}, "r5", "", '["a",{"b":1}]', []),
    ({"name": "r6", "display_name": 7, "description": None}, "r6", "", "[]", []),
    ({"name": 9}, "", "", "[]", []),
])
def test_create_bodies(rita, db, body, display_name, description, permissions_text, shown):
    role = create(rita, **body)
    assert stored(db, role["id"])[1:4] == (display_name, description, permissions_text)
    assert role["permissions"] == shown
    assert role["display_name"] == display_name


def test_a_role_of_unreadable_permissions_grants_nothing(srv, rita, db):
    role = create(rita, name="odd", permissions=["user:manage"])
    db.execute("UPDATE roles SET permissions='[not json' WHERE id=?", (role["id"],))
    user = account(srv, db, "oddone", "odd")
    listed = {r["name"]: r for r in rita.call("get").json()["data"]}
    assert listed["odd"]["permissions"] == []
    r = srv.get("/api/users", headers=user["headers"])
    assert r.status_code == 403


def test_update(srv, rita, db, users):
    role = create(rita, name="editable", permissions=["dataset:view"])
    r = rita.call("put", f"/{role['id']}", permissions=["dataset:manage"], name="renamed",
                  is_system=True)
    assert r.status_code == 200
    assert r.json() == {"data": {**role, "permissions": ["dataset:manage"]}}
    assert stored(db, role["id"])[0] == "editable"

    before = stored(db, role["id"])
    assert rita.call("put", f"/{role['id']}").json() == {"data": r.json()["data"]}
    assert stored(db, role["id"]) == before

    # A NULL display name shows as the name here and as "" in the users' role_name.
    r = rita.call("put", f"/{role['id']}", display_name=None, description=None)
    assert r.json()["data"]["display_name"] == "editable"
    assert r.json()["data"]["description"] == ""
    assert stored(db, role["id"])[1:3] == (None, None)
    member = account(srv, db, "member", "editable")
    users_listed = srv.get("/api/users", headers=users["admin"]["headers"]).json()["data"]
    assert [u["role_name"] for u in users_listed if u["username"] == "member"] == [""]
    # The member can still sign in and act: the role row stays readable.
    assert srv.get("/api/auth/me", headers=member["headers"]).status_code == 200

    r = rita.call("put", f"/{role['id']}", display_name=12)
    assert r.json()["data"]["display_name"] == "12"
    assert srv.get("/api/auth/me", headers=member["headers"]).status_code == 200

    r = rita.call("put", "/99999", display_name="x")
    assert r.status_code == 404 and detail(r) == "Role not found"
    assert srv.put("/api/roles/abc", headers=users["rita"]["headers"], json={}).status_code == 404


def test_permission_changes_take_effect_at_the_next_request(srv, rita, db):
    role = create(rita, name="growing", permissions=[])
    user = account(srv, db, "grower", "growing")
    assert srv.get("/api/users", headers=user["headers"]).status_code == 403
    rita.call("put", f"/{role['id']}", permissions=["user:manage"])
    assert srv.get("/api/users", headers=user["headers"]).status_code == 200


def test_built_in_roles_can_be_changed_but_not_deleted(srv, rita, db, users):
    roles = {r["name"]: r for r in rita.call("get").json()["data"]}
    admin_role = roles["admin"]
    r = rita.call("put", f"/{admin_role['id']}", permissions=[])
    assert r.status_code == 200 and r.json()["data"]["permissions"] == []
    # Superusers still pass every check.
    assert srv.get("/api/users", headers=users["admin"]["headers"]).status_code == 200
    rita.call("put", f"/{admin_role['id']}", permissions=admin_role["permissions"])
    for name in ["admin", "operator", "viewer"]:
        r = rita.call("delete", f"/{roles[name]['id']}")
        assert r.status_code == 400 and detail(r) == "Built-in system role cannot be deleted"
    assert db.execute("SELECT COUNT(*) FROM roles WHERE is_system=1").fetchone()[0] == 3


def test_delete(srv, rita, db):
    role = create(rita, name="short-lived")
    r = rita.call("delete", f"/{role['id']}")
    assert r.status_code == 200 and r.json() == {"message": "Deleted successfully"}
    assert stored(db, role["id"]) is None
    r = rita.call("delete", f"/{role['id']}")
    assert r.status_code == 404 and detail(r) == "Role not found"


def test_users_and_report_grants_block_a_delete(srv, rita, db):
    role = create(rita, name="held")
    account(srv, db, "holder1", "held")
    account(srv, db, "holder2", "held")
    template = db.execute("INSERT INTO report_templates(name,file_name,file_path) "
                          "VALUES ('t','t.txt','/nowhere/t.txt') RETURNING id").fetchone()[0]
    db.execute("INSERT INTO role_reports(role_id,report_id) VALUES (?,?)", (role["id"], template))
    before = stored(db, role["id"])
    r = rita.call("delete", f"/{role['id']}")
    assert r.status_code == 400 and detail(r) == "This role still has 2 users. Reassign them first."
    viewer = db.execute("SELECT id FROM roles WHERE name='viewer'").fetchone()[0]
    db.execute("UPDATE users SET role_id=? WHERE role_id=?", (viewer, role["id"]))
    r = rita.call("delete", f"/{role['id']}")
    assert r.status_code == 400
    assert detail(r) == "This role still has 1 report grants. Remove them first."
    assert stored(db, role["id"]) == before
    db.execute("DELETE FROM role_reports WHERE role_id=?", (role["id"],))
    assert rita.call("delete", f"/{role['id']}").status_code == 200
