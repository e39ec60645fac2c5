/* A stand-in for a token that has locked its PIN: a PKCS#11 module that passes every call to the
   module LOCKED_TOKEN_MODULE names (SoftHSM, which never locks) but reports each token's user PIN
   locked, as a hardware token does after too many refused PINs. Built by the tests that use it:
     cc -shared -fPIC -I/usr/include/p11-kit-1 -o locked_token.so locked_token.c */
#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <stdlib.h>

static CK_FUNCTION_LIST_PTR token;
static CK_FUNCTION_LIST locked;

static CK_RV LockedTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    CK_RV value = token->C_GetTokenInfo(slot, info);
    if (value == CKR_OK) info->flags |= CKF_USER_PIN_LOCKED;
    return value;
}

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (!token) {
        const char* module = getenv("LOCKED_TOKEN_MODULE");
        void* library = module ? dlopen(module, RTLD_NOW | RTLD_LOCAL) : NULL;
        CK_C_GetFunctionList get = library ? (CK_C_GetFunctionList)dlsym(library, "C_GetFunctionList") : NULL;
        if (!get || get(&token) != CKR_OK) return CKR_GENERAL_ERROR;
        locked = *token;
        locked.C_GetTokenInfo = LockedTokenInfo;
        locked.C_GetFunctionList = C_GetFunctionList;
    }
    *list = &locked;
    return CKR_OK;
}
