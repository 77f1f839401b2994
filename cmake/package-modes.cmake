# Run by cpack on the staged files before it packs them. Installing creates
# folders through the umask of whoever builds; a package's folders are 0755
# whatever that was.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_DIRECTORY}
    DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
