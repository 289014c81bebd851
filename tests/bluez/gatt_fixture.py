'''GATT layer for python-dbusmock's bluez5 template, loaded into a running mock with AddTemplate.

bluez5 alone has adapters and devices but no GATT objects, and its Device1.Connect never sets
Connected or ServicesResolved. This template adds, on the interface org.bluez.GattMock of "/":
LE devices with or without Name and RSSI, a Connect that behaves as bluetoothd does, GATT services,
characteristics and readable descriptors, notifications (as PropertiesChanged or over an AcquireNotify
socket, which the client releases by closing its end), the link MTU on every characteristic while
connected, link loss, and injected BlueZ errors for any method of any object.
'''

import socket

import dbus

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5

CONTROL_IFACE = 'org.bluez.GattMock'
ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
DESC_IFACE = 'org.bluez.GattDescriptor1'
AGENT_MANAGER_IFACE = 'org.bluez.AgentManager1'
AGENT_IFACE = 'org.bluez.Agent1'

# (object path, method name) -> (error name, message), consumed by the next call
injected_errors = {}
# characteristic path -> list of (value bytes, options) of every WriteValue
writes = {}
# characteristic path -> our end of the AcquireNotify socket pair
notify_sockets = {}
# device path -> the ATT MTU its link reports while connected
link_mtus = {}
# bus name -> the agent object path it registered
agents = {}
# device path -> (request, passkey) its Pair asks the agent: 'none', 'display', 'confirm', 'passkey', 'pin';
# 'browse' pairs without asking and holds the reply
pairing_plans = {}
# device path -> the error callback of its pending Pair
pending_pairs = {}
# device paths whose Connect leaves ServicesResolved false, kept by path so that a device removed and
# heard again is still held
held_resolutions = set()
# device path -> GATT objects exported under it whose InterfacesAdded is held back, in export order
held_announcements = {}
CLIENT_CONFIG = '00002902-0000-1000-8000-00805f9b34fb'
DEFAULT_MTU = 23


def load(_mock, _parameters):
    injected_errors.clear()
    writes.clear()
    notify_sockets.clear()
    link_mtus.clear()
    agents.clear()
    pairing_plans.clear()
    pending_pairs.clear()
    held_announcements.clear()
    install_method(manager_of_agents(), AGENT_MANAGER_IFACE, 'RegisterAgent', 'os', '', register_agent,
                   sender_keyword='sender')
    install_method(manager_of_agents(), AGENT_MANAGER_IFACE, 'UnregisterAgent', 'o', '', unregister_agent,
                   sender_keyword='sender')


def install_method(obj, interface, name, in_sig, out_sig, func, **options):
    '''A method with dbus-python's own options (the caller's name, a deferred reply) on a mock object.'''
    method = dbus.service.method(interface, in_signature=in_sig, out_signature=out_sig, **options)(func)
    obj.methods.setdefault(interface, {})[name] = (in_sig, out_sig, '', method)


def manager_of_agents():
    return mockobject.objects['/org/bluez']


def bluez_error(name, message):
    return dbus.exceptions.DBusException(message, name='org.bluez.Error.' + name)


# bluetoothd keeps one agent per client, and drops it when the client leaves the bus
def register_agent(_manager, agent_path, capability, sender):
    if sender in agents:
        raise bluez_error('AlreadyExists', 'Already Exists')
    if capability not in ('DisplayOnly', 'DisplayYesNo', 'KeyboardOnly', 'NoInputNoOutput', 'KeyboardDisplay', ''):
        raise bluez_error('InvalidArguments', 'Invalid arguments in method call')
    agents[str(sender)] = str(agent_path)


def unregister_agent(_manager, agent_path, sender):
    if agents.get(str(sender)) != str(agent_path):
        raise bluez_error('DoesNotExist', 'Does Not Exist')
    del agents[str(sender)]


def finish_pairing(device, error):
    '''Ends the device's pending Pair: with `error`, or paired and bonded.'''
    callbacks = pending_pairs.pop(device.path, None)
    if callbacks is None:
        return
    if error is not None:
        callbacks[1](error)
        return
    set_props(device, DEVICE_IFACE, {'Paired': dbus.Boolean(True, variant_level=1),
                                     'Bonded': dbus.Boolean(True, variant_level=1)})
    callbacks[0]()


def agent_refused(error):
    if error.get_dbus_name() == 'org.bluez.Error.Canceled':
        return bluez_error('AuthenticationCanceled', 'Authentication Canceled')
    return bluez_error('AuthenticationRejected', 'Authentication Rejected')


def device_pair(device, sender, reply, error):
    if device.props[DEVICE_IFACE].get('Paired'):
        error(bluez_error('AlreadyExists', 'Already Exists'))
        return
    if device.path in pending_pairs:
        error(bluez_error('InProgress', 'In Progress'))
        return
    request, passkey = pairing_plans.get(device.path, ('none', 0))
    pending_pairs[device.path] = (reply, error)
    if request == 'none':
        finish_pairing(device, None)
        return
    if request == 'browse':
        # As bluetoothd does for a dual-mode device: paired, and the reply held until the device's
        # services have been browsed over BR/EDR too, which may never answer.
        set_props(device, DEVICE_IFACE, {'Paired': dbus.Boolean(True, variant_level=1),
                                         'Bonded': dbus.Boolean(True, variant_level=1)})
        return
    agent = agents.get(str(sender))
    if agent is None:
        finish_pairing(device, bluez_error('AuthenticationFailed', 'Authentication Failed'))
        return
    path = dbus.ObjectPath(device.path)
    calls = {
        'display': ('DisplayPasskey', 'ouq', (path, dbus.UInt32(passkey), dbus.UInt16(0))),
        'confirm': ('RequestConfirmation', 'ou', (path, dbus.UInt32(passkey))),
        'passkey': ('RequestPasskey', 'o', (path,)),
        'pin': ('RequestPinCode', 'o', (path,)),
    }
    method, signature, args = calls[request]

    def answered(*answer):
        if request == 'passkey' and int(answer[0]) != passkey:
            finish_pairing(device, bluez_error('AuthenticationFailed', 'Authentication Failed'))
        elif request == 'pin' and str(answer[0]) != f'{passkey}':
            finish_pairing(device, bluez_error('AuthenticationFailed', 'Authentication Failed'))
        else:
            finish_pairing(device, None)

    # bluetoothd answers its own question's lack of an answer; the tests withdraw it with WithdrawPairing
    manager().connection.call_async(str(sender), agent, AGENT_IFACE, method, signature, args,
                                    answered, lambda e: finish_pairing(device, agent_refused(e)),
                                    timeout=3600.0)


def adapter_remove_device(adapter, device_path):
    if device_path not in objects() or not device_path.startswith(adapter.path + '/'):
        raise bluez_error('DoesNotExist', 'Does Not Exist')
    remove_tree(device_path)


def objects():
    return mockobject.objects


def manager():
    return mockobject.objects['/']


def raise_injected(obj, method):
    error = injected_errors.pop((obj.path, method), None)
    if error is not None:
        raise dbus.exceptions.DBusException(error[1], name=error[0])


def emit_changed(obj, interface, changed, invalidated=()):
    obj.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as', [
        interface, dbus.Dictionary(changed, signature='sv'), dbus.Array(invalidated, signature='s')])


def set_props(obj, interface, changed):
    for name, value in changed.items():
        obj.props[interface][name] = value
    emit_changed(obj, interface, changed)


def emit_added(path):
    held = held_announcements.get(device_path_of(path)) if '/dev_' in path else None
    if held is not None and device_path_of(path) != path:
        held.append(path)
        return
    manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}', [
        dbus.ObjectPath(path), objects()[path].props])


def adapter_set_discovery_filter(adapter, discovery_filter):
    raise_injected(adapter, 'SetDiscoveryFilter')
    adapter.props[ADAPTER_IFACE]['DiscoveryFilter'] = discovery_filter


def adapter_start_discovery(adapter):
    raise_injected(adapter, 'StartDiscovery')
    # discovery sessions are per client; the tests have one client
    if adapter.props[ADAPTER_IFACE]['Discovering']:
        raise dbus.exceptions.DBusException('Operation already in progress', name='org.bluez.Error.InProgress')
    set_props(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(True, variant_level=1)})


def adapter_stop_discovery(adapter):
    raise_injected(adapter, 'StopDiscovery')
    if not adapter.props[ADAPTER_IFACE]['Discovering']:
        raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')
    set_props(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(False, variant_level=1)})


def characteristics_of(device_path):
    return [obj for path, obj in objects().items()
            if path.startswith(device_path + '/') and CHAR_IFACE in obj.props]


def mtu_variant(device_path):
    return dbus.UInt16(link_mtus.get(device_path, DEFAULT_MTU), variant_level=1)


def device_connect(device):
    raise_injected(device, 'Connect')
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    if getattr(device, 'silent_connect', False):
        # As bluetoothd at times does: the link is up, Get says so, no signal tells it.
        device.props[DEVICE_IFACE]['Connected'] = dbus.Boolean(True, variant_level=1)
    else:
        set_props(device, DEVICE_IFACE, {'Connected': dbus.Boolean(True, variant_level=1)})
    adapter = objects()[device.props[DEVICE_IFACE]['Adapter']]
    if getattr(adapter, 'connect_ends_discovery', False):
        # As some controllers make bluetoothd do: discovery ends for the connection and is not taken up.
        set_props(adapter, ADAPTER_IFACE, {'Discovering': dbus.Boolean(False, variant_level=1)})
    # bluetoothd exports MTU on the characteristics only while the link is up
    for chrc in characteristics_of(device.path):
        set_props(chrc, CHAR_IFACE, {'MTU': mtu_variant(device.path)})
    # bluetoothd answers Connect when the link is up and resolves services afterwards
    if device.path not in held_resolutions:
        set_props(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True, variant_level=1)})


def drop_link(device):
    for path, sock in list(notify_sockets.items()):
        if path.startswith(device.path + '/'):
            sock.close()
            del notify_sockets[path]
            set_props(objects()[path], CHAR_IFACE, {'NotifyAcquired': dbus.Boolean(False, variant_level=1)})
    for obj in characteristics_of(device.path):
        if obj.props[CHAR_IFACE]['Notifying']:
            set_props(obj, CHAR_IFACE, {'Notifying': dbus.Boolean(False, variant_level=1)})
        if obj.props[CHAR_IFACE].pop('MTU', None) is not None:
            emit_changed(obj, CHAR_IFACE, {}, ['MTU'])
    set_props(device, DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(False, variant_level=1),
                                     'Connected': dbus.Boolean(False, variant_level=1)})


def device_disconnect(device):
    raise_injected(device, 'Disconnect')
    if not device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not Connected', name='org.bluez.Error.NotConnected')
    drop_link(device)


def device_path_of(path):
    '''The device an attribute belongs to: its ancestor named dev_*.'''
    parts = path.split('/')
    return '/'.join(next(parts[:i + 1] for i in range(len(parts)) if parts[i].startswith('dev_')))


def require_connected(attribute):
    device = objects()[device_path_of(attribute.path)]
    if not device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')


def char_read(chrc, _options):
    raise_injected(chrc, 'ReadValue')
    require_connected(chrc)
    value = chrc.props[CHAR_IFACE]['Value']
    # bluetoothd stores what it read and announces it before replying
    emit_changed(chrc, CHAR_IFACE, {'Value': dbus.Array(value, signature='y', variant_level=1)})
    return dbus.Array(value, signature='y')


def char_write(chrc, value, options):
    raise_injected(chrc, 'WriteValue')
    require_connected(chrc)
    writes.setdefault(chrc.path, []).append((bytes(value), dict(options)))


def char_start_notify(chrc):
    raise_injected(chrc, 'StartNotify')
    require_connected(chrc)
    if not chrc.props[CHAR_IFACE]['Notifying']:
        set_props(chrc, CHAR_IFACE, {'Notifying': dbus.Boolean(True, variant_level=1)})


def char_stop_notify(chrc):
    raise_injected(chrc, 'StopNotify')
    if chrc.props[CHAR_IFACE]['Notifying']:
        set_props(chrc, CHAR_IFACE, {'Notifying': dbus.Boolean(False, variant_level=1)})


def live_notify_socket(char_path):
    '''Our end of the characteristic's acquired socket, unless the client has closed its end, which
    releases the notifications as bluetoothd sees it (NotifyAcquired turns false).'''
    sock = notify_sockets.get(char_path)
    if sock is None:
        return None
    try:
        if sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) != b'':
            return sock
    except BlockingIOError:
        return sock
    except OSError:
        pass
    sock.close()
    del notify_sockets[char_path]
    set_props(objects()[char_path], CHAR_IFACE, {'NotifyAcquired': dbus.Boolean(False, variant_level=1)})
    return None


def char_acquire_notify(chrc, _options):
    raise_injected(chrc, 'AcquireNotify')
    require_connected(chrc)
    if live_notify_socket(chrc.path) is not None:
        raise dbus.exceptions.DBusException('Notify acquired', name='org.bluez.Error.NotPermitted')
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    notify_sockets[chrc.path] = ours
    set_props(chrc, CHAR_IFACE, {'NotifyAcquired': dbus.Boolean(True, variant_level=1)})
    fd = dbus.types.UnixFd(theirs.fileno())
    theirs.close()
    return (fd, dbus.UInt16(link_mtus.get(device_path_of(chrc.path), DEFAULT_MTU)))


def desc_read(desc, _options):
    raise_injected(desc, 'ReadValue')
    require_connected(desc)
    props = desc.props[DESC_IFACE]
    if props['UUID'] == CLIENT_CONFIG:
        # the configuration bluetoothd wrote for the subscription, if any
        chrc = objects()[str(props['Characteristic'])]
        subscribed = chrc.props[CHAR_IFACE]['Notifying'] or live_notify_socket(chrc.path) is not None
        notify = 'notify' in chrc.props[CHAR_IFACE]['Flags']
        return dbus.Array([(1 if notify else 2) if subscribed else 0, 0], signature='y')
    return dbus.Array(props['Value'], signature='y')


@dbus.service.method(CONTROL_IFACE, in_signature='s', out_signature='s')
def AddLeAdapter(_self, name):
    '''bluez5's adapter with discovery sessions as bluetoothd keeps them, and injectable errors.'''
    path = bluez5.AddAdapter(manager(), name, 'tessaly-test')
    adapter = objects()[path]
    adapter.AddMethod(ADAPTER_IFACE, 'SetDiscoveryFilter', 'a{sv}', '', adapter_set_discovery_filter)
    adapter.AddMethod(ADAPTER_IFACE, 'StartDiscovery', '', '', adapter_start_discovery)
    adapter.AddMethod(ADAPTER_IFACE, 'StopDiscovery', '', '', adapter_stop_discovery)
    adapter.AddMethod(ADAPTER_IFACE, 'RemoveDevice', 'o', '', adapter_remove_device)
    return path


@dbus.service.method(CONTROL_IFACE, in_signature='s', out_signature='')
def RemoveLeAdapter(_self, name):
    '''Removes the adapter and everything under it, announcing each removal.'''
    remove_tree('/org/bluez/' + name)


@dbus.service.method(CONTROL_IFACE, in_signature='sssv', out_signature='')
def SetProperty(_self, path, interface, name, value):
    '''Sets any property to any value, of any D-Bus type, and announces it.'''
    set_props(objects()[path], interface, {name: value})


@dbus.service.method(CONTROL_IFACE, in_signature='ssbsbn', out_signature='s')
def AddLeDevice(_self, adapter, address, has_name, name, has_rssi, rssi):
    '''Adds an LE device under /org/bluez/ADAPTER; Name and RSSI only when asked for.'''
    adapter_path = '/org/bluez/' + adapter
    path = adapter_path + '/dev_' + address.replace(':', '_').upper()
    props = {
        'Address': dbus.String(address, variant_level=1),
        'AddressType': dbus.String('random', variant_level=1),
        'Alias': dbus.String(name if has_name else address.replace(':', '-'), variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
        'Bonded': dbus.Boolean(False, variant_level=1),
        'Trusted': dbus.Boolean(False, variant_level=1),
        'Blocked': dbus.Boolean(False, variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
        'UUIDs': dbus.Array([], signature='s', variant_level=1),
        'Adapter': dbus.ObjectPath(adapter_path, variant_level=1),
    }
    if has_name:
        props['Name'] = dbus.String(name, variant_level=1)
    if has_rssi:
        props['RSSI'] = dbus.Int16(rssi, variant_level=1)
    manager().AddObject(path, DEVICE_IFACE, props, [
        ('Connect', '', '', device_connect),
        ('Disconnect', '', '', device_disconnect),
    ])
    install_method(objects()[path], DEVICE_IFACE, 'Pair', '', '', device_pair,
                   sender_keyword='sender', async_callbacks=('reply', 'error'))
    emit_added(path)
    return path


@dbus.service.method(CONTROL_IFACE, in_signature='su', out_signature='')
def AddLeDevices(self, adapter, count):
    '''Adds COUNT named LE devices with addresses 10:00:00:xx:xx:xx (for benchmarks).'''
    for i in range(count):
        address = f'10:00:00:{(i >> 16) & 0xff:02X}:{(i >> 8) & 0xff:02X}:{i & 0xff:02X}'
        AddLeDevice(self, adapter, address, True, f'Sensor {i}', True, -40 - i % 50)


@dbus.service.method(CONTROL_IFACE, in_signature='ob', out_signature='')
def HoldResolution(_self, device_path, hold):
    '''While held, Connect leaves ServicesResolved false.'''
    if hold:
        held_resolutions.add(str(device_path))
    else:
        held_resolutions.discard(str(device_path))


@dbus.service.method(CONTROL_IFACE, in_signature='ob', out_signature='')
def HoldAnnouncements(_self, device_path, hold):
    '''While held, GATT objects added under the device are exported (GetManagedObjects lists them) without
    InterfacesAdded; released, the held signals go out in export order, as bluetoothd at times sends them
    after the device's ServicesResolved.'''
    if hold:
        held_announcements.setdefault(str(device_path), [])
        return
    for path in held_announcements.pop(str(device_path), []):
        if path in objects():
            emit_added(path)


@dbus.service.method(CONTROL_IFACE, in_signature='ob', out_signature='')
def SilenceConnected(_self, device_path, silent):
    '''While silent, Connect sets Connected without signalling it.'''
    objects()[device_path].silent_connect = bool(silent)


@dbus.service.method(CONTROL_IFACE, in_signature='ob', out_signature='')
def SetServicesResolved(_self, device_path, resolved):
    set_props(objects()[device_path], DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(resolved, variant_level=1)})


@dbus.service.method(CONTROL_IFACE, in_signature='o', out_signature='')
def DropLink(_self, device_path):
    '''The peripheral goes away: Connected and ServicesResolved become false.'''
    drop_link(objects()[device_path])


@dbus.service.method(CONTROL_IFACE, in_signature='o', out_signature='')
def RemoveLeDevice(_self, device_path):
    '''Removes the device and everything under it, announcing each removal.'''
    remove_tree(device_path)


@dbus.service.method(CONTROL_IFACE, in_signature='o', out_signature='')
def RemoveGattObject(_self, path):
    '''A GATT service, characteristic or descriptor goes with everything under it, as bluetoothd removes
    them when the peripheral's Service Changed says so.'''
    remove_tree(path)


@dbus.service.method(CONTROL_IFACE, in_signature='ob', out_signature='')
def EndDiscoveryOnConnect(_self, adapter_path, ends):
    '''While set, a Connect of a device of the adapter ends its discovery (Discovering becomes false).'''
    objects()[adapter_path].connect_ends_discovery = bool(ends)


@dbus.service.method(CONTROL_IFACE, in_signature='osu', out_signature='')
def PlanPairing(_self, device_path, request, passkey):
    '''What the device's next Pair asks the agent: none, display, confirm, passkey or pin (PASSKEY's digits).'''
    pairing_plans[str(device_path)] = (str(request), int(passkey))


@dbus.service.method(CONTROL_IFACE, in_signature='o', out_signature='')
def WithdrawPairing(_self, device_path):
    '''bluetoothd gives up a pending pairing: the agent is told Cancel, Pair fails as timed out.'''
    device = objects()[device_path]
    for sender, agent in agents.items():
        manager().connection.call_async(sender, agent, AGENT_IFACE, 'Cancel', '', (),
                                        lambda *_: None, lambda _e: None)
    finish_pairing(device, bluez_error('AuthenticationTimeout', 'Authentication Timeout'))


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='a{ss}')
def GetAgents(_self):
    '''The registered agents: bus name -> object path.'''
    return dbus.Dictionary(agents, signature='ss')


def remove_tree(root):
    for path in sorted([p for p in objects() if p == root or p.startswith(root + '/')], reverse=True):
        interfaces = [name for name in objects()[path].props.keys() if name.startswith('org.bluez.')]
        manager().RemoveObject(path)
        manager().EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas', [dbus.ObjectPath(path), interfaces])


@dbus.service.method(CONTROL_IFACE, in_signature='oqsb', out_signature='s')
def AddGattService(_self, device_path, handle, uuid, primary):
    path = f'{device_path}/service{handle:04x}'
    manager().AddObject(path, SERVICE_IFACE, {
        'UUID': dbus.String(uuid, variant_level=1),
        'Primary': dbus.Boolean(primary, variant_level=1),
        'Device': dbus.ObjectPath(device_path, variant_level=1),
        'Includes': dbus.Array([], signature='o', variant_level=1),
        'Handle': dbus.UInt16(handle, variant_level=1),
    }, [])
    emit_added(path)
    return path


@dbus.service.method(CONTROL_IFACE, in_signature='oqsasayb', out_signature='s')
def AddGattCharacteristic(_self, service_path, handle, uuid, flags, value, acquire_notify):
    '''Adds a characteristic at the path named after HANDLE, its declaration's (the value is at the next
    handle); ACQUIRE_NOTIFY offers AcquireNotify (NotifyAcquired present). Like bluetoothd 5.66, it exports
    no Handle property on a remote device's characteristics and descriptors: the path is where it shows.'''
    path = f'{service_path}/char{handle:04x}'
    props = {
        'UUID': dbus.String(uuid, variant_level=1),
        'Service': dbus.ObjectPath(service_path, variant_level=1),
        'Value': dbus.Array(value, signature='y', variant_level=1),
        'Notifying': dbus.Boolean(False, variant_level=1),
        'Flags': dbus.Array(flags, signature='s', variant_level=1),
    }
    device_path = device_path_of(path)
    if objects()[device_path].props[DEVICE_IFACE]['Connected']:
        props['MTU'] = mtu_variant(device_path)
    methods = [
        ('ReadValue', 'a{sv}', 'ay', char_read),
        ('WriteValue', 'aya{sv}', '', char_write),
        ('StartNotify', '', '', char_start_notify),
        ('StopNotify', '', '', char_stop_notify),
    ]
    if acquire_notify:
        props['NotifyAcquired'] = dbus.Boolean(False, variant_level=1)
        methods.append(('AcquireNotify', 'a{sv}', 'hq', char_acquire_notify))
    manager().AddObject(path, CHAR_IFACE, props, methods)
    emit_added(path)
    return path


@dbus.service.method(CONTROL_IFACE, in_signature='oqsayas', out_signature='s')
def AddGattDescriptor(_self, char_path, handle, uuid, value, flags):
    '''Adds a readable descriptor; Flags only when given (bluetoothd exports none for a remote one).
    A Client Characteristic Configuration reads the characteristic's subscription.'''
    path = f'{char_path}/desc{handle:04x}'
    props = {
        'UUID': dbus.String(uuid, variant_level=1),
        'Characteristic': dbus.ObjectPath(char_path, variant_level=1),
        'Value': dbus.Array(value, signature='y', variant_level=1),
    }
    if flags:
        props['Flags'] = dbus.Array(flags, signature='s', variant_level=1)
    manager().AddObject(path, DESC_IFACE, props, [('ReadValue', 'a{sv}', 'ay', desc_read)])
    emit_added(path)
    return path


@dbus.service.method(CONTROL_IFACE, in_signature='oq', out_signature='')
def SetLinkMtu(_self, device_path, mtu):
    '''The ATT MTU the device's link reports from its next connection on (23 until set).'''
    link_mtus[device_path] = int(mtu)


@dbus.service.method(CONTROL_IFACE, in_signature='oay', out_signature='')
def SetValue(_self, char_path, value):
    '''Sets the value a ReadValue returns, without any signal.'''
    objects()[char_path].props[CHAR_IFACE]['Value'] = dbus.Array(value, signature='y', variant_level=1)


@dbus.service.method(CONTROL_IFACE, in_signature='oaay', out_signature='')
def Notify(_self, char_path, values):
    '''Sends each value as one notification: over the acquired socket if any, else as PropertiesChanged.'''
    chrc = objects()[char_path]
    sock = live_notify_socket(char_path)
    for value in values:
        if sock is not None:
            sock.send(bytes(value))
        else:
            chrc.props[CHAR_IFACE]['Value'] = dbus.Array(value, signature='y', variant_level=1)
            emit_changed(chrc, CHAR_IFACE, {'Value': dbus.Array(value, signature='y', variant_level=1)})


@dbus.service.method(CONTROL_IFACE, in_signature='oqu', out_signature='')
def NotifyCounter(_self, char_path, start, count):
    '''COUNT notifications carrying a 16-bit little-endian counter from START (for bursts).'''
    Notify(_self, char_path, [bytes([(n >> 0) & 0xff, (n >> 8) & 0xff])
                              for n in range(start, start + count)])


@dbus.service.method(CONTROL_IFACE, in_signature='oas', out_signature='')
def InvalidateProperties(_self, path, names):
    '''Drops properties of Device1 the way bluetoothd does (for example RSSI when discovery stops).'''
    obj = objects()[path]
    for name in names:
        obj.props[DEVICE_IFACE].pop(name, None)
    emit_changed(obj, DEVICE_IFACE, {}, names)


@dbus.service.method(CONTROL_IFACE, in_signature='ssss', out_signature='')
def InjectError(_self, path, method, name, message):
    '''The next call of METHOD on PATH fails with the D-Bus error NAME and MESSAGE.'''
    injected_errors[(path, method)] = (name, message)


@dbus.service.method(CONTROL_IFACE, in_signature='o', out_signature='a(aya{sv})')
def GetWrites(_self, char_path):
    return dbus.Array([(dbus.ByteArray(value), dbus.Dictionary(options, signature='sv'))
                       for value, options in writes.get(char_path, [])], signature='(aya{sv})')


@dbus.service.method(CONTROL_IFACE, in_signature='', out_signature='')
def Ping(_self):
    '''Answers once everything sent before it has been handled.'''

