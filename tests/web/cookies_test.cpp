// The header step (Location, Set-Cookie, returnedCookies, the redirect fallback) and
// the cookie merge.
#include "web/cookies.h"
#include "text_literal.h"

#include <gtest/gtest.h>

#include "text_printer.h"

#include <optional>

namespace tv::web {
namespace {

using test::t;

// The null cookie argument leaves the merge out, so the rows show only what the header step itself
// writes to returned and redirect.
TEST(HeaderStepTest, LocationAndSetCookieLines) {
    struct Case {
        const char* name;
        const char* raw;
        const char* redirectBefore;
        const char* redirect;  // nullptr: the raw headers
        const char* returned;
    };
    // Set-Cookie is matched by case but not by position in the line. The note line without a colon
    // is therefore taken too and adds an empty item, which gives "; a=1".
    const Case cases[] = {
        {"no cookies, no location", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n", "", nullptr, ""},
        {"two cookies with attributes",
         "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; HttpOnly\r\n\r\n", "", nullptr, "a=1; b=2"},
        {"cookie without attributes", "HTTP/1.1 200 OK\r\nSet-Cookie:  c=3 \r\n\r\n", "", nullptr, "c=3"},
        {"lower-case line not taken", "HTTP/1.1 200 OK\r\nset-cookie: a=1\r\n\r\n", "", nullptr, ""},
        {"no colon gives an empty pair", "HTTP/1.1 200 OK\r\nX-Set-Cookie-Note yes\r\nSet-Cookie: a=1\r\n\r\n", "",
         nullptr, "; a=1"},
        {"full URL keeps its colons", "HTTP/1.1 302 Found\r\nLocation: http://b.com:81/x?a=b:c\r\n\r\n", "",
         "http://b.com:81/x?a=b:c", ""},
        {"content-location counts", "HTTP/1.1 200 OK\r\nContent-Location: /other\r\n\r\n", "", "/other", ""},
        {"later location wins", "HTTP/1.1 302 Found\r\nLocation: /one\r\nLocation: /two\r\n\r\n", "", "/two", ""},
        {"earlier value kept without location", "HTTP/1.1 200 OK\r\n\r\n", "kept", "kept", ""},
        {"unfilled buffer", "     ", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting with a stale value proves that returned is overwritten: rows without a cookie
        // line expect an empty text, not "stale=1".
        Text returned("stale=1");
        Text redirect(c.redirectBefore);
        takeResponseHeaders(t(c.raw), nullptr, returned, redirect);
        EXPECT_EQ(returned, t(c.returned));
        // The raw text is the fallback only when redirect was empty before; the row that starts
        // with "kept" keeps it.
        EXPECT_EQ(redirect, c.redirect ? t(c.redirect) : t(c.raw));
    }
}

TEST(HeaderStepTest, MergesIntoGivenCookies) {
    struct Case {
        const char* name;
        // Each row must hold a value, because the loop dereferences it without a check.
        std::optional<const char*> cookiesBefore;
        const char* raw;
        const char* cookiesAfter;
        const char* returned;
    };
    // In the first row b=3 from the response replaces b=2 and goes to the front, a=1 follows, and
    // c=deleted is dropped from the cookies but stays in returned. Duplicates within one response
    // both survive.
    const Case cases[] = {
        {"response replaces and deletes", "a=1; b=2",
         "HTTP/1.1 200 OK\r\nSet-Cookie: b=3\r\nSet-Cookie: c=deleted; Path=/\r\n\r\n", "b=3; a=1", "b=3;c=deleted"},
        {"first of the old duplicates survives", "x=1; x=2", "HTTP/1.1 200 OK\r\n\r\n", "x=1", ""},
        {"given empty", "", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n", "a=1", "a=1"},
        {"spaces removed", "n=a b; m=c", "HTTP/1.1 200 OK\r\nSet-Cookie: k=x y\r\n\r\n", "k=xy; n=ab; m=c", "k=xy"},
        {"same name twice in the response", "", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: a=2\r\n\r\n",
         "a=1; a=2", "a=1;a=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text cookies(*c.cookiesBefore);
        Text returned, redirect;
        takeResponseHeaders(t(c.raw), &cookies, returned, redirect);
        EXPECT_EQ(cookies, t(c.cookiesAfter));
        // The merge also strips the spaces from returned, so its items are joined by ";" here and
        // by "; " in the test without cookies.
        EXPECT_EQ(returned, t(c.returned));
    }
}

TEST(MergeCookiesTest, ReturnsTheNewCookies) {
    Text cookies("a=1; sid=old; z=deleted");
    Text returned("sid=new; t=2");
    const Text merged = MergeCookies(cookies, returned);
    // The new items come first, sid=old gives way to sid=new, and z=deleted goes although it stood
    // among the old cookies.
    EXPECT_EQ(cookies, t("sid=new; t=2; a=1"));
    EXPECT_EQ(merged, cookies);
    EXPECT_EQ(returned, t("sid=new;t=2"));
}

TEST(MergeCookiesTest, CompanionsCompareExactly) {
    EXPECT_EQ(CookieName(t(" a =1")), t("a"));
    EXPECT_EQ(CookieName(t(" flag ")), t("flag"));
    EXPECT_TRUE(HasCookieName({t("x=1"), t("Sid=2")}, t("Sid")));
    EXPECT_FALSE(HasCookieName({t("x=1"), t("Sid=2")}, t("sid")));
    // The first occurrence of an item keeps its place.
    EXPECT_EQ(RemoveDuplicateItems(t("a; b; a; c; b"), t("; ")), t("a; b; c"));
    EXPECT_EQ(RemoveDuplicateItems(t(""), t("; ")), t(""));
    // Positions count from 1, so the first of the two b items is 2; -1 means not found.
    EXPECT_EQ(FindItem({t("a"), t("b"), t("b")}, t("b")), 2);
    EXPECT_EQ(FindItem({t("a")}, t("A")), -1);
}

}  // namespace
}  // namespace tv::web
