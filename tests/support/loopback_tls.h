#pragma once
// A certificate and key for TLS servers on loopback in tests: for 127.0.0.1 (its address as a
// subject alternative name), self-signed, valid from 2020 to 2120. Trusted by nothing until a
// test adds it to the certificates it trusts.
constexpr const char* kLoopbackCertificatePem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBTzCB9qADAgECAhRovezvuBRH1M8yuXdbwHWT/RDVxTAKBggqhkjOPQQDAjAU\n"
    "MRIwEAYDVQQDDAkxMjcuMC4wLjEwIBcNMjAwMTAxMDAwMDAwWhgPMjEyMDAxMDEw\n"
    "MDAwMDBaMBQxEjAQBgNVBAMMCTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49\n"
    "AwEHA0IABGHgDYF0RnCSwqo6+vnilC/gQQ/9kMe/EsFcwhGBtoBoed+VztmF/Xkd\n"
    "LPzNLTKrIby+5j0rh8H+90cD9cG03mujJDAiMA8GA1UdEQQIMAaHBH8AAAEwDwYD\n"
    "VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiEA998WB2FK7tCsYFD+femt\n"
    "gFvCJfarjXmfQvutGqi+hAYCIEJSk1gWorjLdjadEP/eu5ydqTuvFg6Eay7Y2fdw\n"
    "57vj\n"
    "-----END CERTIFICATE-----\n";

constexpr const char* kLoopbackKeyPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgZjNqIsVmBwkGbLQM\n"
    "iCu7dX4TYY2Ye0g9UqVcLGDHLumhRANCAARh4A2BdEZwksKqOvr54pQv4EEP/ZDH\n"
    "vxLBXMIRgbaAaHnflc7Zhf15HSz8zS0yqyG8vuY9K4fB/vdHA/XBtN5r\n"
    "-----END PRIVATE KEY-----\n";
