"""What a new build must show before it goes into force: that it is the build of the settings it
was configured with. Its build record names the configured servers, and, when it signs, the
configured certificates as the programs' and the connection files' signers; each program is
whole and signed by the configured certificate (vorka-provider signed-by, over osslsigncode), and
every connection file the launcher writes carries a signature that verifies over its lines, by
the configured signer of the connection files (the new build's own vorka-provider
connection-files-signed-by)."""
import os
import subprocess

import certificates
import processes
import publishing

RECORD_HOSTS = (("VORKA_HOST_UA", "host.ServerUa"), ("VORKA_HOST_RU", "host.ServerRu"),
                ("VORKA_HOST_RU_ONLINE", "host.ServerRuOnline"), ("VORKA_HOST_KZ", "host.ServerKz"),
                ("VORKA_HOST_KZ_ONLINE", "host.ServerKzOnline"))
SIGNED_PROGRAMS = ("vorka-launcher.exe", "vorka-trust.exe")


def _sha1(certificate, setting):
    """The SHA-1 thumbprint of the first certificate in the file CERTIFICATE, upper-case hex."""
    result = subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-fingerprint", "-sha1"],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            env=certificates.without_trust_store(os.environ))
    if result.returncode != 0:
        raise publishing.Refused("%s \"%s\" holds no PEM certificate" % (setting, certificate))
    return result.stdout.strip().split("=", 1)[-1].replace(":", "").upper()


def _record(folder):
    values = {}
    try:
        with open(os.path.join(folder, "build-record.txt"), errors="replace") as record:
            for line in record:
                name, _, value = line.rstrip("\n").partition("=")
                values[name] = value
    except OSError as error:
        raise publishing.Refused("the new build has no build record: %s" % error.strerror)
    return values


def verify(folder, configured):
    """Raises publishing.Refused, naming what is wrong, when the build in FOLDER does not match
    CONFIGURED, the settings its build folders were configured with."""
    record = _record(folder)
    for setting, field in RECORD_HOSTS:
        if setting in configured and record.get(field) != configured[setting]:
            raise publishing.Refused("the new build's record names %s for %s, not the configured %s"
                                     % (record.get(field, "no server"), setting, configured[setting]))
    certificate = configured.get("VORKA_SIGN_CERTIFICATE", "")
    if not certificate:
        if record.get("connection_files") != "unsigned":
            raise publishing.Refused("the new build's record says its connection files are signed, in an unsigned build")
        return
    exe_signer = _sha1(certificate, "VORKA_SIGN_CERTIFICATE")
    rdp_setting = "VORKA_RDP_SIGN_CERTIFICATE" if configured.get("VORKA_RDP_SIGN_CERTIFICATE") else "VORKA_SIGN_CERTIFICATE"
    rdp_signer = _sha1(configured[rdp_setting], rdp_setting)
    if record.get("connection_files") != "signed" or record.get("signer_sha1") != rdp_signer:
        raise publishing.Refused("the new build's connection files are not signed by %s (SHA-1 %s)" % (rdp_setting, rdp_signer))
    if record.get("exe_signer_sha1") != exe_signer:
        raise publishing.Refused("the new build's record does not name VORKA_SIGN_CERTIFICATE (SHA-1 %s) as the programs' signer" % exe_signer)
    for program in SIGNED_PROGRAMS:
        cause = _refusal_of(folder, "signed-by", program, exe_signer)
        if cause:
            raise publishing.Refused("the new %s is not what VORKA_SIGN_CERTIFICATE signs: %s" % (program, cause))
    cause = _refusal_of(folder, "connection-files-signed-by", "vorka-launcher.exe", rdp_signer)
    if cause:
        raise publishing.Refused("the new vorka-launcher.exe's connection files are not what %s signs: %s" % (rdp_setting, cause))


def _refusal_of(folder, command, program, signer):
    """What the new build's own vorka-provider COMMAND finds wrong with its PROGRAM and the
    certificate of the SHA-1 thumbprint SIGNER, its paths relative to FOLDER; None when nothing."""
    read_end, write_end = os.pipe()
    supervised = processes.start([os.path.join(folder, "vorka-provider"), command, os.path.join(folder, program), signer],
                                 stdout=write_end, stderr=write_end, alone=True)
    os.close(write_end)
    with os.fdopen(read_end, errors="replace") as output:
        cause = output.read().strip()
    status = processes.finish(supervised)
    if status != 0:
        return cause.replace(folder + "/", "") or "vorka-provider %s ends with %d" % (command, status)
    return None
