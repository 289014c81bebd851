// The descriptors that name and describe a characteristic's value, and the one a subscription changes.

export const kUserDescription = "00002901-0000-1000-8000-00805f9b34fb";
export const kClientConfiguration = "00002902-0000-1000-8000-00805f9b34fb";
export const kPresentationFormat = "00002904-0000-1000-8000-00805f9b34fb";
