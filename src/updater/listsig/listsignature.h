#pragma once

#include <QByteArray>

// The signed package list, as both the client and the privileged installer
// check it: an Ed25519 signature over the list's bytes made with the
// repository's key (the public half is built into both programs), and the
// list's serial, which only ever grows, so that an older signed list cannot
// be replayed.
namespace ListSignature {

// True when the signature (64 raw bytes) holds for the bytes under the
// built-in key, or under the given raw 32-byte key.
bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey = QByteArray());

// The "serial" attribute of the list's root element, a decimal number;
// -1 when the list has none (or one that is not a number).
qint64 serial(const QByteArray& data);

// The serial of the list this build is released with (a build setting): the
// installer never takes a list below it, whatever the installation holds.
qint64 buildFloor();

// True when a list of that serial may follow one of `floor` (-1: none seen
// yet): a list without a serial only while none was ever seen.
bool serialAcceptable(qint64 serial, qint64 floor);

} // namespace ListSignature
