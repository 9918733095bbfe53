# Tests against a private dovecot on loopback (tests/fixtures/dovecot).
set(pemtak_dovecot_support DovecotFixture.h DovecotFixture.cpp)
foreach(t tst_dovecot tst_dovecot_tls)
    pemtak_add_test(NAME ${t} SOURCES ${t}.cpp ${pemtak_dovecot_support} LIBS pemtak_mailtestsupport
        LABELS dovecot TIMEOUT 180)
    target_compile_definitions(${t} PRIVATE PEMTAK_FIXTURE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endforeach()
