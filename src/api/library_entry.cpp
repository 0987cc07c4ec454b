// SPDX-License-Identifier: Apache-2.0
// Loading and unloading the library run static initialisation only: nothing
// here touches the account service, the registry or the network.
