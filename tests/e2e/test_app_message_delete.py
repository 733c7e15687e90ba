"""Deleting a message: by its recipient, its sender or a superuser; to anyone else it is missing."""
import pytest

from report_setup import account, info

NOT_FOUND = (404, {"detail": "Message not found"})
NO_TOKEN = (401, {"detail": "No authentication token provided"})
DELETED = (200, {"success": True})


@pytest.fixture(scope="module")
def users(srv, db):
    return {name: account(srv, db, name, None if name == "admin" else "viewer")
            for name in ("admin", "amy", "ben", "cat")}


def message(db, sender, target):
    db.execute("INSERT INTO messages(title, content, target_user, sender) VALUES ('t', 'c', ?, ?)",
               (target, sender))
    return db.execute("SELECT last_insert_rowid()").fetchone()[0]


def exists(db, message_id):
    return db.execute("SELECT COUNT(*) FROM messages WHERE id=?", (message_id,)).fetchone()[0] == 1


def delete(srv, user, message_id):
    return srv.delete(f"/api/messages/{message_id}", headers=user["headers"] if user else {})


@pytest.mark.parametrize("sender,target,caller,allowed", [
    ("amy", "ben", "ben", True),      # the recipient
    ("amy", "ben", "amy", True),      # the sender
    ("amy", "ben", "admin", True),    # a superuser, any message
    ("amy", "ben", "cat", False),     # neither
    ("system", None, "cat", False),   # addressed to nobody: not every reader's to remove
    ("system", None, "admin", True),
    ("amy", "Ben", "ben", False),     # names compare exactly
])
def test_who_may_delete(srv, db, users, sender, target, caller, allowed):
    message_id = message(db, sender, target)
    r = delete(srv, users[caller], message_id)
    assert info(r) == (DELETED if allowed else NOT_FOUND)
    assert exists(db, message_id) == (not allowed)


def test_a_second_deletion_and_an_unknown_id_are_not_found(srv, db, users):
    message_id = message(db, "amy", "ben")
    assert info(delete(srv, users["ben"], message_id)) == DELETED
    assert info(delete(srv, users["ben"], message_id)) == NOT_FOUND
    assert info(delete(srv, users["admin"], 987654)) == NOT_FOUND


def test_without_a_valid_token_nothing_is_deleted(srv, db, users):
    message_id = message(db, "amy", "ben")
    assert info(delete(srv, None, message_id)) == NO_TOKEN
    r = srv.delete(f"/api/messages/{message_id}", headers={"Authorization": "Bearer nope"})
    assert info(r) == NO_TOKEN
    assert exists(db, message_id)
    # A disabled account is refused the same way.
    db.execute("UPDATE users SET is_active=0 WHERE username='ben'")
    try:
        assert info(delete(srv, users["ben"], message_id)) == NO_TOKEN
    finally:
        db.execute("UPDATE users SET is_active=1 WHERE username='ben'")
    assert exists(db, message_id)


def test_a_failing_statement_answers_the_generic_error(srv, db, users):
    message_id = message(db, "amy", "ben")
    db.execute("ALTER TABLE messages RENAME TO messages_away")
    try:
        r = delete(srv, users["ben"], message_id)
        assert info(r) == (500, {"detail": "Internal server error, please try again later"})
    finally:
        db.execute("ALTER TABLE messages_away RENAME TO messages")
    assert exists(db, message_id)
