#pragma once

// The provider tool's commands, one file each; ARGV[1] is the command's name. Each returns the
// exit code.
int RunProfiles(int argc, char** argv);
int RunIssue(int argc, char** argv);
int RunInspect(int argc, char** argv);
int RunReissue(int argc, char** argv);
int RunExpectedFile(int argc, char** argv);
int RunMaskedPath(int argc, char** argv);
int RunCertificateEnd(int argc, char** argv);
int RunPasswordForms(int argc, char** argv);
int RunRememberSigner(int argc, char** argv);
int RunSignedBy(int argc, char** argv);
int RunConnectionFilesSignedBy(int argc, char** argv);
int RunRenewal(int argc, char** argv);
int RunPage(int argc, char** argv);
