#!/usr/bin/env python3
"""Prints a TCP port that is free on 127.0.0.1 and ::1 now, chosen at random below the
system's range of ephemeral ports so that outgoing connections do not take it later. Each
build tree of the test configuration keeps the port it got, so two checkouts on one machine
run their stand-in services side by side."""

import random
import socket


def free_on_loopback(port):
    for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        try:
            with socket.socket(family, socket.SOCK_STREAM) as probe:
                probe.bind((address, port))
        except OSError as error:
            if family == socket.AF_INET6 and not socket.has_ipv6:
                continue
            if family == socket.AF_INET6 and error.errno == 99:  # no ::1 on this machine
                continue
            return False
    return True


def ephemeral_start():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as ports:
            return int(ports.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def main():
    high = max(ephemeral_start(), 20001)
    candidates = list(range(20000, high))
    random.shuffle(candidates)
    for port in candidates[:2000]:
        if free_on_loopback(port):
            print(port)
            return
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        print(probe.getsockname()[1])


if __name__ == "__main__":
    main()
