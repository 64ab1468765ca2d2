// A PAM module for the tests: asks for the password and then for a second answer (hidden, or
// visible with the argument "visible"), as a one-time-code module would.
#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <cstdlib>
#include <cstring>

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* pamh, int, int argc, const char** argv)
{
    char* first = nullptr;
    if (pam_prompt(pamh, PAM_PROMPT_ECHO_OFF, &first, "Password: ") != PAM_SUCCESS)
        return PAM_AUTH_ERR;
    std::free(first);
    const bool visible = argc > 0 && std::strcmp(argv[0], "visible") == 0;
    char* second = nullptr;
    const int rc = pam_prompt(pamh, visible ? PAM_PROMPT_ECHO_ON : PAM_PROMPT_ECHO_OFF, &second, "Code: ");
    std::free(second);
    return rc == PAM_SUCCESS ? PAM_SUCCESS : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**)
{
    return PAM_SUCCESS;
}
}
