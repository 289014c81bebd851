#!/bin/bash
# The guest's first process after switch_root: devices, kernel modules from the unpacked kernel, the
# system bus, then the agent (agent.py), which starts bluetoothd and btvirt and serves the host. When the
# agent ends, the guest powers off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb
for arg in $(</proc/cmdline); do
  case $arg in
    rig.kdir=*) kdir=${arg#rig.kdir=} ;;
    rig.run=*) run=${arg#rig.run=} ;;
  esac
done
here=$(dirname "$(readlink -f "$0")")
say() { echo "rig-guest: $*" >/dev/console; }
power_off() { sync; echo 1 >/proc/sys/kernel/sysrq; echo o >/proc/sysrq-trigger; }
trap power_off EXIT

[[ -e /dev/fd ]] || ln -s /proc/self/fd /dev/fd
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /var/tmp
hostname tessaly-rig
ip link set lo up 2>/dev/null

# Modules the kernel asks for later (crypto for pairing, uhid) come from the unpacked tree too.
printf '#!/bin/sh\nexec /sbin/modprobe -d %s "$@"\n' "$kdir" >/run/modprobe
chmod +x /run/modprobe
echo /run/modprobe >/proc/sys/kernel/modprobe
for module in virtio_console bluetooth hci_vhci ecdh_generic cmac algif_hash algif_skcipher af_alg uhid; do
  /run/modprobe "$module" || say "modprobe $module failed"
done

mkdir -p /run/dbus /var/lib/bluetooth
chmod 700 /var/lib/bluetooth
dbus-daemon --system || say "dbus-daemon failed"

say "starting the agent"
/usr/bin/python3 "$here/agent.py" --run "$run" >"$run/guest/agent.log" 2>&1 </dev/null &
wait $!
say "agent ended ($?)"
