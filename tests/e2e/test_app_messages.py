"""Messages between users: list, unread count, sending one or to everyone, marking read."""
import pytest

from report_setup import account, info

FORBIDDEN = (403, {"detail": "Insufficient permissions"})
NOT_FOUND = (404, {"detail": "Message not found"})
ITEM_KEYS = ["id", "title", "content", "msg_type", "is_read", "target_user", "sender", "sent",
             "created_at"]


@pytest.fixture(scope="module")
def users(srv, db):
    return {name: account(srv, db, name, None if name == "admin" else "viewer")
            for name in ("admin", "amy", "ben", "cat")}


def send(srv, user, **body):
    return srv.post("/api/messages/send", headers=user["headers"], json=body)


def inbox(srv, user, query=""):
    r = srv.get("/api/messages" + query, headers=user["headers"])
    assert r.status_code == 200, r.text
    return r.json()


def unread(srv, user):
    return srv.get("/api/messages/unread_count", headers=user["headers"]).json()


def test_broadcast_gives_every_other_user_a_row_of_their_own(srv, db, users):
    before = db.execute("SELECT COUNT(*) FROM messages").fetchone()[0]
    assert info(send(srv, users["amy"], title="Hello", content="all of you")) == \
        (200, {"success": True})
    rows = db.execute("SELECT target_user, sender, msg_type FROM messages WHERE title='Hello' "
                      "ORDER BY target_user").fetchall()
    assert rows == [("admin", "amy", "info"), ("ben", "amy", "info"), ("cat", "amy", "info")]
    assert db.execute("SELECT COUNT(*) FROM messages").fetchone()[0] == before + 3

    ben_list = inbox(srv, users["ben"])
    assert len(ben_list) == 1 and list(ben_list[0]) == ITEM_KEYS
    item = ben_list[0]
    assert item["title"] == "Hello" and item["content"] == "all of you"
    assert (item["is_read"], item["target_user"], item["sender"], item["sent"]) == \
        (0, "ben", "amy", False)
    assert len(item["created_at"]) == 19 and item["created_at"][10] == " "
    assert unread(srv, users["ben"]) == {"count": 1}
    # The sender sees their copies as sent, and they do not count as unread for them.
    amy_list = inbox(srv, users["amy"])
    assert len(amy_list) == 3 and all(m["sent"] for m in amy_list)
    assert unread(srv, users["amy"]) == {"count": 0}
    # "all" is a broadcast too; "All" is one addressee of that name.
    send(srv, users["cat"], title="Again", target_user="all")
    assert db.execute("SELECT COUNT(*) FROM messages WHERE title='Again'").fetchone()[0] == 3
    send(srv, users["cat"], title="Capital", target_user="All", msg_type="")
    assert db.execute("SELECT target_user, msg_type FROM messages WHERE title='Capital'"
                      ).fetchall() == [("All", "")]


def test_marking_read_is_for_the_recipient(srv, db, users):
    send(srv, users["amy"], title="For ben", target_user="ben", msg_type="warning")
    msg_id = db.execute("SELECT id FROM messages WHERE title='For ben'").fetchone()[0]
    # Neither the sender nor a third user may mark it; both are told it does not exist.
    for other in ("amy", "cat"):
        r = srv.put(f"/api/messages/{msg_id}/read", headers=users[other]["headers"])
        assert info(r) == NOT_FOUND
    assert db.execute("SELECT is_read FROM messages WHERE id=?", (msg_id,)).fetchone() == (0,)
    r = srv.put(f"/api/messages/{msg_id}/read", headers=users["ben"]["headers"])
    assert info(r) == (200, {"success": True})
    # Marking again is still a success; a superuser may mark any message.
    assert srv.put(f"/api/messages/{msg_id}/read", headers=users["ben"]["headers"]).ok
    copies = dict(db.execute("SELECT target_user, id FROM messages WHERE title='Hello'"))
    assert srv.put(f"/api/messages/{copies['cat']}/read", headers=users["admin"]["headers"]).ok
    # One copy read leaves the others unread.
    states = dict(db.execute("SELECT target_user, is_read FROM messages WHERE title='Hello'"))
    assert states == {"admin": 0, "ben": 0, "cat": 1}
    assert info(srv.put("/api/messages/999999/read", headers=users["ben"]["headers"])) == NOT_FOUND


def test_unread_messages_come_first(srv, db, users):
    # Run alone, ben's read message is made here; a newer unread one must still come before it.
    if not db.execute("SELECT 1 FROM messages WHERE title='For ben'").fetchone():
        send(srv, users["amy"], title="For ben", target_user="ben")
        msg_id = db.execute("SELECT id FROM messages WHERE title='For ben'").fetchone()[0]
        assert srv.put(f"/api/messages/{msg_id}/read", headers=users["ben"]["headers"]).ok
    send(srv, users["cat"], title="Still unread", target_user="ben")
    listed = inbox(srv, users["ben"])
    flags = [m["is_read"] for m in listed]
    assert flags == sorted(flags)
    assert [m["title"] for m in listed][-1] == "For ben"


def test_a_message_addressed_to_nobody_is_seen_by_everyone(srv, db, users):
    db.execute("INSERT INTO messages(title, target_user, sender) VALUES ('Notice', NULL, NULL)")
    for name in ("amy", "ben"):
        notice = [m for m in inbox(srv, users[name]) if m["title"] == "Notice"]
        assert len(notice) == 1
        assert (notice[0]["target_user"], notice[0]["sender"], notice[0]["sent"]) == \
            (None, None, False)


def test_names_other_than_the_callers_are_refused(srv, db, users):
    headers = users["ben"]["headers"]
    assert inbox(srv, users["ben"], "?username=ben") == inbox(srv, users["ben"])
    for path in ("/api/messages?username=amy", "/api/messages?username=Ben",
                 "/api/messages/unread_count?username=amy"):
        assert info(srv.get(path, headers=headers)) == FORBIDDEN
    before = db.execute("SELECT COUNT(*) FROM messages").fetchone()[0]
    assert info(send(srv, users["ben"], title="Fake", sender="amy")) == FORBIDDEN
    assert db.execute("SELECT COUNT(*) FROM messages").fetchone()[0] == before


@pytest.mark.parametrize("body", [{}, {"title": ""}, {"title": 7}, ["title"]])
def test_a_send_without_a_title_writes_nothing(srv, db, users, body):
    before = db.execute("SELECT COUNT(*) FROM messages").fetchone()[0]
    r = srv.post("/api/messages/send", headers=users["amy"]["headers"], json=body)
    assert info(r) == (400, {"detail": "Title cannot be empty"})
    assert db.execute("SELECT COUNT(*) FROM messages").fetchone()[0] == before


def test_a_broadcast_that_fails_part_way_writes_nothing(srv, db, users):
    db.execute("CREATE TRIGGER refuse_cat BEFORE INSERT ON messages WHEN NEW.target_user='cat' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
    try:
        r = send(srv, users["amy"], title="Partial")
        assert info(r) == (500, {"detail": "Internal server error, please try again later"})
        assert db.execute("SELECT COUNT(*) FROM messages WHERE title='Partial'").fetchone() == (0,)
    finally:
        db.execute("DROP TRIGGER refuse_cat")
