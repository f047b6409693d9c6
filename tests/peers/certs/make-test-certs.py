#!/usr/bin/python3
"""make-test-certs.py DIR: the certificates of the test servers, made once.

A private certificate authority (ca.pem) signs the certificate the local
servers present for "localhost" and 127.0.0.1; the clients of the tests and
of run.sh trust it through TLM_CA_FILE, never through the system's store.
Beside it are the certificates a client must refuse or ask about: expired,
issued for another host, self-signed, and a second self-signed one for a
pinned certificate that changed, and a chain of 200 certificates (the
server's own first, each signed by the next, the last by itself) that is
too long to follow. Each NAME has NAME.pem and NAME.key, and
NAME-combined.pem (certificate, then key) for servers that take one file.
An existing, complete set is kept as it is.
"""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID
import ipaddress

NAMES = ["ca", "localhost", "other", "expired", "wronghost", "selfsigned", "selfsigned2", "longchain"]
LONG_CHAIN = 200


def key():
    return ec.generate_private_key(ec.SECP256R1())


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "tlm tests"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common)])


def leaf(subject_key, common, hosts, issuer_name, issuer_key, start, end):
    alt = [x509.DNSName(h) for h in hosts if not h[0].isdigit()]
    alt += [x509.IPAddress(ipaddress.ip_address(h)) for h in hosts if h[0].isdigit()]
    builder = (x509.CertificateBuilder()
               .subject_name(name(common)).issuer_name(issuer_name)
               .public_key(subject_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end)
               .add_extension(x509.SubjectAlternativeName(alt), critical=False)
               .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
               .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False))
    return builder.sign(issuer_key, hashes.SHA256())


def authority(subject_key, common, issuer_name, issuer_key, start, end):
    return (x509.CertificateBuilder()
            .subject_name(name(common)).issuer_name(issuer_name)
            .public_key(subject_key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(end)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(issuer_key, hashes.SHA256()))


def write(out, stem, cert, private, chain=()):
    pem = cert.public_bytes(serialization.Encoding.PEM)
    pem += b"".join(c.public_bytes(serialization.Encoding.PEM) for c in chain)
    raw = private.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                serialization.NoEncryption())
    for suffix, data in ((".pem", pem), (".key", raw), ("-combined.pem", pem + raw)):
        path = os.path.join(out, stem + suffix)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.chmod(path + ".tmp", 0o644)
        os.replace(path + ".tmp", path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if all(os.path.exists(os.path.join(out, n + "-combined.pem")) for n in NAMES):
        return
    now = datetime.datetime.utcnow()
    day = datetime.timedelta(days=1)
    ca_key = key()
    ca = (x509.CertificateBuilder()
          .subject_name(name("tlm test authority")).issuer_name(name("tlm test authority"))
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - day).not_valid_after(now + 3650 * day)
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                       content_commitment=False, key_encipherment=False,
                                       data_encipherment=False, key_agreement=False,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    write(out, "ca", ca, ca_key)
    hosts = ["localhost", "127.0.0.1"]
    signed = {
        "localhost": (hosts, now - day, now + 3650 * day),
        "other": (hosts, now - day, now + 3650 * day),
        "expired": (hosts, datetime.datetime(2020, 1, 1), datetime.datetime(2021, 1, 1)),
        "wronghost": (["wrong.example"], now - day, now + 3650 * day),
    }
    for stem, (names, start, end) in signed.items():
        k = key()
        write(out, stem, leaf(k, names[0], names, ca.subject, ca_key, start, end), k)
    for stem in ("selfsigned", "selfsigned2"):
        k = key()
        write(out, stem, leaf(k, "localhost", hosts, name("localhost"), k, now - day, now + 3650 * day), k)
    # Built from its root down: each certificate is signed by the one after it.
    keys = [key() for _ in range(LONG_CHAIN)]
    top = "chain link %d" % (LONG_CHAIN - 1)
    upper = [authority(keys[-1], top, name(top), keys[-1], now - day, now + 3650 * day)]
    for i in range(LONG_CHAIN - 2, 0, -1):
        upper.insert(0, authority(keys[i], "chain link %d" % i, upper[0].subject, keys[i + 1],
                                  now - day, now + 3650 * day))
    own = leaf(keys[0], "localhost", hosts, upper[0].subject, keys[1], now - day, now + 3650 * day)
    write(out, "longchain", own, keys[0], upper)


if __name__ == "__main__":
    main()
